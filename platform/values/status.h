// Status and Result<T>: how every expected failure in this program is reported.
//
// A Status is either ok or carries a code and a message meant for a person. A
// Result<T> holds a T or a non-ok Status. Both are [[nodiscard]]: a caller that
// drops one has ignored a possible failure. Neither throws; the one exception
// type of the program is RuntimeError (runtime_error.h), reserved for a call
// that the runtime cannot perform at all.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace ys007 {

class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk,
    kInvalidArgument,   // bad input from a person or a caller: a URL, an option, a file
    kNotFound,          // something named does not exist: a file, a definition, a column
    kBadData,           // a stored value that does not fit its column's type
    kDatabaseError,     // the database rejected a statement
    kTransactionEnded,  // the database ended the run's transaction on its own
    kInterrupted,       // the work was interrupted (Connection::Interrupt); it can only be rolled back
  };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status InvalidArgument(std::string message) { return {Code::kInvalidArgument, std::move(message)}; }
  static Status NotFound(std::string message) { return {Code::kNotFound, std::move(message)}; }
  static Status BadData(std::string message) { return {Code::kBadData, std::move(message)}; }
  static Status DatabaseError(std::string message, int database_code = 0) {
    Status s(Code::kDatabaseError, std::move(message));
    s.database_code_ = database_code;
    return s;
  }
  static Status TransactionEnded(std::string message) { return {Code::kTransactionEnded, std::move(message)}; }
  static Status Interrupted(std::string message) { return {Code::kInterrupted, std::move(message)}; }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  // The driver's own error number, when the database gave one; 0 otherwise.
  int database_code() const { return database_code_; }
  // The SQL text the failure happened in, kept apart from the message so that
  // a report can show the one line and leave the statement to a verbose mode.
  const std::string& statement() const { return statement_; }

  // The same failure, noting the statement it happened in.
  Status WithStatement(std::string sql) const {
    Status s = *this;
    if (!s.ok()) s.statement_ = std::move(sql);
    return s;
  }

  // Marks a result that the caller deliberately does not test (the scripts do
  // not test most row-set operations; their failures surface at the save).
  void IgnoreError() const {}

  // The same failure with some context put in front: "reading DYS002: no such table".
  Status WithContext(const std::string& context) const {
    Status s = *this;
    if (!s.ok()) s.message_ = context + ": " + s.message_;
    return s;
  }

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::kOk;
  std::string message_;
  int database_code_ = 0;
  std::string statement_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : state_(std::move(status)) {  // NOLINT: implicit by design
    assert(!std::get<Status>(state_).ok() && "a Result built from a Status must carry a failure");
  }

  bool ok() const { return std::holds_alternative<T>(state_); }
  const Status& status() const {
    static const Status kOk;
    return ok() ? kOk : std::get<Status>(state_);
  }
  T& value() & { assert(ok()); return std::get<T>(state_); }
  const T& value() const& { assert(ok()); return std::get<T>(state_); }
  T&& value() && { assert(ok()); return std::get<T>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Status> state_;
};

}  // namespace ys007
