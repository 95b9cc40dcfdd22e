// ys007_strip_module: strips the code of an installed module file and keeps
// its library container (platform/runtime/library_container.h).
//
//   ys007_strip_module STRIP MODULE_FILE
//
// strip rewrites a shared object from its sections and drops whatever
// follows them, which is where the container is; so the code is stripped
// alone, with STRIP --strip-unneeded, and the container's bytes are put back
// behind it unchanged. MODULE_FILE is replaced only once the new file is
// complete. Exit status 0 on success, 1 on failure.

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/runtime/library_container.h"

extern char** environ;

namespace {

bool Slurp(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out << bytes) && static_cast<bool>(out.flush());
}

// Runs STRIP on `file` in place, without a shell between: paths are passed as they are.
bool Strip(const std::string& strip, const std::string& file) {
  std::string option = "--strip-unneeded";
  char* argv[] = {const_cast<char*>(strip.c_str()), option.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, strip.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ys007_strip_module STRIP MODULE_FILE\n";
    return 1;
  }
  const std::string strip = argv[1], module = argv[2];
  std::string bytes;
  if (!Slurp(module, bytes)) {
    std::cerr << "ys007_strip_module: cannot read " << module << "\n";
    return 1;
  }
  // A file without a sound container is left alone: stripping it would not
  // make it loadable.
  ys007::Result<std::vector<ys007::LibraryObject>> objects = ys007::DecodeLibraryContainer(bytes, module);
  if (!objects.ok()) {
    std::cerr << "ys007_strip_module: " << objects.status().message() << "\n";
    return 1;
  }
  const std::size_t code_size = ys007::CodeSize(bytes);
  const std::string container = bytes.substr(code_size);
  const std::string code_file = module + ".code", partial = module + ".partial";
  std::string stripped;
  const bool done = Write(code_file, bytes.substr(0, code_size)) && Strip(strip, code_file) &&
                    Slurp(code_file, stripped) && Write(partial, stripped + container);
  std::error_code ignored;
  std::filesystem::remove(code_file, ignored);
  if (!done) {
    std::filesystem::remove(partial, ignored);
    std::cerr << "ys007_strip_module: stripping the code of " << module << " with " << strip << " failed\n";
    return 1;
  }
  std::filesystem::permissions(partial, std::filesystem::status(module).permissions());
  std::error_code error;
  std::filesystem::rename(partial, module, error);
  if (error) {
    std::cerr << "ys007_strip_module: cannot replace " << module << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
