// RuntimeError: a call that the runtime cannot perform.
//
// It unwinds to the statement of the script that made the call: the script
// frame (frame/script_frame.h) hands it to the runtime, which answers whether
// execution continues after that statement or the script ends with result 0.
// On the way, RAII guards undo what the script left open (the archive run's
// transaction is rolled back). Engine code never catches it. Expected
// failures, such as a statement the database rejects, are never RuntimeErrors:
// they are Status values or the -1 of an operation.
//
// Codes the runtime gives the errors that scripts raise themselves:
//
//   code    error
//   20502   null object reference: a statement used a reference that is null
//   20503   array index below 1
//   20508   array index that is null
//   20543   the parent of a control cannot be found
//   0       any other call the runtime cannot perform (no number of its own)
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ys007 {

enum class RuntimeErrorCode : int {
  kCallFailed = 0,
  kNullObjectReference = 20502,
  kIndexBelowOne = 20503,
  kNullArrayIndex = 20508,
  kParentNotFound = 20543,
};

class RuntimeError : public std::runtime_error {
 public:
  explicit RuntimeError(const std::string& what) : std::runtime_error(what) {}
  // "null object reference (20502): w_main" for code kNullObjectReference and detail "w_main".
  RuntimeError(RuntimeErrorCode code, const std::string& detail)
      : std::runtime_error(Describe(code, detail)), code_(code) {}

  RuntimeErrorCode code() const { return code_; }

 private:
  static std::string Describe(RuntimeErrorCode code, const std::string& detail) {
    const char* what = "call failed";
    switch (code) {
      case RuntimeErrorCode::kCallFailed: return detail;
      case RuntimeErrorCode::kNullObjectReference: what = "null object reference"; break;
      case RuntimeErrorCode::kIndexBelowOne: what = "array index below 1"; break;
      case RuntimeErrorCode::kNullArrayIndex: what = "null array index"; break;
      case RuntimeErrorCode::kParentNotFound: what = "parent not found"; break;
    }
    return std::string(what) + " (" + std::to_string(static_cast<int>(code)) + "): " + detail;
  }

  RuntimeErrorCode code_ = RuntimeErrorCode::kCallFailed;
};

// The texts of `errors` joined by "; " for one line of a report; `when_none`
// when there are none.
inline std::string JoinedTexts(const std::vector<RuntimeError>& errors, const std::string& when_none) {
  std::string s;
  for (const RuntimeError& e : errors) s += (s.empty() ? "" : "; ") + std::string(e.what());
  return s.empty() ? when_none : s;
}

}  // namespace ys007
