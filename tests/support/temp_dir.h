// TempDir: a fresh, empty folder for one test, removed with all its contents
// when the TempDir is destroyed.
//
// The folder is made with mkdtemp under $TMPDIR (or /tmp when that is unset),
// so tests running side by side never share files. A TempDir that cannot be
// made stops the test program: no test can run meaningfully without it.
#pragma once

#include <filesystem>
#include <string_view>

namespace ys007 {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder; nothing is created.
  std::filesystem::path File(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace ys007
