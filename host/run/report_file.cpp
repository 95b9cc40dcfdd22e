#include "host/run/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ys007 {
namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

Result<std::unique_ptr<ReportFile>> ReportFile::Open(const std::string& path) {
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0) return Status::InvalidArgument(Reason());
    return std::unique_ptr<ReportFile>(new ReportFile(path, path, descriptor));
  }
  // A link's target is what is replaced, not the link.
  std::error_code unresolved;
  const std::filesystem::path target = exists ? std::filesystem::canonical(path, unresolved) : std::filesystem::path(path);
  if (unresolved) return Status::InvalidArgument(unresolved.message());
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) return Status::InvalidArgument(Reason());
  // The report gets the mode a new file would get, or the one it replaces,
  // not the new file's private 0600.
  mode_t mode = 0;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);  // read, and given back at once
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(descriptor, mode);
  return std::unique_ptr<ReportFile>(new ReportFile(target.string(), name.data(), descriptor));
}

ReportFile::ReportFile(std::string path, std::string written_path, int descriptor)
    : path_(std::move(path)), written_path_(std::move(written_path)), descriptor_(descriptor) {}

ReportFile::~ReportFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!in_place_ && written_path_ != path_) ::unlink(written_path_.c_str());
}

Status ReportFile::Write(std::string_view document) {
  Status failed;
  for (std::size_t done = 0; done < document.size() && failed.ok();) {
    const ssize_t n = ::write(descriptor_, document.data() + done, document.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failed = Status::InvalidArgument(Reason());
    }
  }
  const bool direct = written_path_ == path_;
  // On disk before the rename, so that a crash leaves the old report or the new one.
  if (failed.ok() && !direct && ::fsync(descriptor_) != 0) failed = Status::InvalidArgument(Reason());
  if (::close(descriptor_) != 0 && failed.ok()) failed = Status::InvalidArgument(Reason());
  descriptor_ = -1;
  if (!failed.ok()) return failed;
  if (!direct && ::rename(written_path_.c_str(), path_.c_str()) != 0) return Status::InvalidArgument(Reason());
  in_place_ = true;
  return Status::Ok();
}

}  // namespace ys007
