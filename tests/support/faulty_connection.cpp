/*
 * Wraps prepared statements so that their runs pass through the owning connection before the real
 * one. Query and Execute first let the one-time action run, then ask ShouldFail, which counts the
 * operation, calls the hook and decides; Commit asks ShouldFail directly. A failed operation
 * returns before the real call.
 */
#include "tests/support/faulty_connection.h"

namespace ys007::testing {

class FaultyConnection::FaultyStatement final : public Statement {
 public:
  FaultyStatement(FaultyConnection& owner, Statement& real, std::string sql)
      : owner_(owner), real_(real), sql_(std::move(sql)) {}

  Status Query(std::span<const StoredValue> values, const std::function<void(SharedRow)>& on_row) override {
    owner_.CountQuery(sql_);
    owner_.BeforeRunning(sql_);
    if (owner_.ShouldFail(sql_)) return Status::DatabaseError("injected fault").WithStatement(sql_);
    return real_.Query(values, on_row);
  }
  Result<std::int64_t> Execute(std::span<const StoredValue> values) override {
    owner_.BeforeRunning(sql_);
    if (owner_.ShouldFail(sql_)) return Status::DatabaseError("injected fault").WithStatement(sql_);
    return real_.Execute(values);
  }
  int parameter_count() const override { return real_.parameter_count(); }
  std::vector<std::string> ColumnNames() const override { return real_.ColumnNames(); }

 private:
  FaultyConnection& owner_;
  Statement& real_;
  std::string sql_;
};

FaultyConnection::FaultyConnection(Connection& real) : real_(real) {}
FaultyConnection::~FaultyConnection() = default;

int FaultyConnection::QueriesMentioning(const std::string& needle) const {
  int n = 0;
  for (const std::string& q : query_texts_) n += q.find(needle) != std::string::npos;
  return n;
}

bool FaultyConnection::ShouldFail(const std::string& sql) {
  ++operations_;
  // The count is raised first, so the hook sees this operation's own number, and it runs even for
  // the operation about to fail.
  if (before_operation_) before_operation_(operations_, sql);
  if (fail_at_ != 0 && operations_ == fail_at_) {
    fired_ = true;
    failed_operation_ = sql;
    return true;
  }
  return false;
}

void FaultyConnection::BeforeRunning(const std::string& sql) {
  if (!before_action_ || sql.find(before_needle_) == std::string::npos) return;
  std::function<void()> action = std::move(before_action_);
  // Cleared before the call, so an action that runs a matching statement through this connection
  // does not start itself again.
  before_action_ = nullptr;
  action();
}

Result<Statement*> FaultyConnection::Prepare(std::string_view sql) {
  // Only matching texts count down: with nth = 2 the first match leaves 1 and passes, the second
  // reaches 0 and fails, and later ones pass.
  if (fail_prepare_countdown_ > 0 && sql.find(fail_prepare_needle_) != std::string_view::npos &&
      --fail_prepare_countdown_ == 0) {
    return Status::DatabaseError("injected fault preparing: " + std::string(sql));
  }
  Result<Statement*> real = real_.Prepare(sql);
  if (!real.ok()) return real;
  // Keyed by the real statement, so a pointer handed out again gets its existing wrapper.
  auto& wrapped = statements_[*real];
  if (!wrapped) wrapped = std::make_unique<FaultyStatement>(*this, **real, std::string(sql));
  return static_cast<Statement*>(wrapped.get());
}

Status FaultyConnection::Commit() {
  if (ShouldFail("COMMIT")) return Status::DatabaseError("injected fault").WithStatement("COMMIT");
  return real_.Commit();
}

}  // namespace ys007::testing
