// RuntimeError: a call that the runtime cannot perform.
//
// Scripts never catch it. It unwinds to the script frame (frame/script_frame.h),
// which ends the script with result 0; on the way, RAII guards undo what the
// script left open (the archive run's transaction is rolled back). Expected
// failures, such as a statement the database rejects, are never RuntimeErrors:
// they are Status values or the -1 of an operation.
#pragma once

#include <stdexcept>
#include <string>

namespace ys007 {

class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace ys007
