// ReportFile: where `--json PATH` puts a command's JSON report, so that PATH
// holds either what it held before or the whole new report, never a part of
// one and never an empty file.
//
// The report is written into a new file beside PATH (in its folder, so that
// the rename stays on one file system) and renamed over PATH once it is
// written whole; until then, and when writing fails, PATH is left as it was
// and the new file is removed. A PATH that exists and is no regular file (a
// device such as /dev/stdout, a FIFO) cannot be replaced, so it is written
// directly.
//
// Opening makes the new file at once, so that a PATH that cannot be written
// is known before the command changes anything.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/values/status.h"

namespace ys007 {

class ReportFile {
 public:
  // The file for PATH, ready to take the report; InvalidArgument with the
  // reason when it cannot be made.
  static Result<std::unique_ptr<ReportFile>> Open(const std::string& path);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  // Removes the new file unless it was put in place.
  ~ReportFile();

  // Writes `document` and puts it in place at PATH. InvalidArgument with the
  // reason when it could not be written whole (a full disk, an I/O error);
  // PATH is then as it was, unless it is written directly.
  [[nodiscard]] Status Write(std::string_view document);

 private:
  ReportFile(std::string path, std::string written_path, int descriptor);

  std::string path_;
  std::string written_path_;  // the new file beside PATH, or PATH itself when written directly
  int descriptor_;            // open on written_path_ until Write closes it
  bool in_place_ = false;
};

}  // namespace ys007
