/*
 * Puts a counter between a caller and the real connection and fails the one operation whose number
 * was chosen. Prepare hands out wrapped statements and mover() a wrapped mover; both ask the
 * connection's ShouldFail before they forward, as do Commit and the scripts of a mover call, so
 * all share one numbering. While a mover call is under way it leaves a mark on the connection, and
 * statements run through the connection in that time count under the mover's path instead of their
 * own.
 */
#include "tests/support/faulty_connection.h"

namespace ys007::testing {
namespace {

Status InjectedFault(const std::string& sql) { return Status::DatabaseError("injected fault").WithStatement(sql); }

}  // namespace

const char* FaultyConnection::PathName(Path path) {
  switch (path) {
    case Path::kStatement: return "plain statement";
    case Path::kBatch: return "batch";
    case Path::kGroupedRead: return "grouped read";
    case Path::kRowWork: return "row work";
    case Path::kMove: return "move by address";
    case Path::kWideningRead: return "widening read";
    case Path::kAddressLookup: return "address look-up";
    case Path::kSavepoint: return "savepoint";
    case Path::kSetMove: return "move by a condition";
    case Path::kCommit: return "commit";
  }
  return "?";
}

// A statement of a move in the database by a condition, or any other.
FaultyConnection::Path PlainPath(const std::string& sql) {
  // Told by the text alone; inside a mover call PathOf puts that call's path in place of this
  // answer.
  return sql.find("ys007_set_") != std::string::npos ? FaultyConnection::Path::kSetMove
                                                     : FaultyConnection::Path::kStatement;
}

class FaultyConnection::FaultyStatement final : public ForwardingStatement {
 public:
  FaultyStatement(FaultyConnection& owner, Statement& real, std::string sql)
      : ForwardingStatement(real), owner_(owner), sql_(std::move(sql)) {}

  Status Query(std::span<const StoredValue> values, const std::function<void(SharedRow)>& on_row) override {
    // The query is counted and the test's action run before the fault is decided, so both happen
    // for a query that then fails.
    owner_.CountQuery(sql_);
    owner_.BeforeRunning(sql_);
    if (owner_.ShouldFail(sql_, owner_.PathOf(PlainPath(sql_)))) return InjectedFault(sql_);
    return ForwardingStatement::Query(values, on_row);
  }
  Result<std::int64_t> Execute(std::span<const StoredValue> values) override {
    owner_.BeforeRunning(sql_);
    if (owner_.ShouldFail(sql_, owner_.PathOf(PlainPath(sql_)))) return InjectedFault(sql_);
    return ForwardingStatement::Execute(values);
  }
  Status ExecuteBatch(std::size_t runs, const BindRun& bind, const CheckRun& check) override {
    // Numbers the runs before any of them reaches the database. With 10 operations counted,
    // fail_at 13 and 5 runs, they get 11, 12 and 13 and the answer is 2: runs 0 and 1 are really
    // made, run 2 fails, and runs 3 and 4 are never counted. An answer equal to `runs` means that
    // none is to fail.
    const std::size_t failing = owner_.FailingRun(sql_, Path::kBatch, runs, false);
    if (failing == runs) return ForwardingStatement::ExecuteBatch(runs, bind, check);
    if (Status s = ForwardingStatement::ExecuteBatch(failing, bind, check); !s.ok()) return s;
    return Judged(failing, check);
  }
  Status QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row, std::size_t& read) override {
    const std::size_t failing = owner_.FailingRun(sql_, Path::kGroupedRead, runs, true);
    if (failing == runs) return ForwardingStatement::QueryEach(runs, bind, on_row, read);
    // A real failure among the earlier runs comes first and is returned in place of the injected
    // one.
    if (Status s = ForwardingStatement::QueryEach(failing, bind, on_row, read); !s.ok()) return s;
    // Runs 0 to failing - 1 were read in full, so their number is also the index of the run that
    // failed.
    read = failing;
    return InjectedFault(sql_);
  }
  Status ExecuteRowWork(const RowWork& work, std::size_t runs, const BindRun& bind, const CheckRun& check) override {
    const std::size_t failing = owner_.FailingRun(sql_, Path::kRowWork, runs, false);
    if (failing == runs) return ForwardingStatement::ExecuteRowWork(work, runs, bind, check);
    if (Status s = ForwardingStatement::ExecuteRowWork(work, failing, bind, check); !s.ok()) return s;
    return Judged(failing, check);
  }

 private:
  // The failing run handed to `check`, as a backend hands over the database's refusal.
  Status Judged(std::size_t run, const CheckRun& check) const {
    const Status injected = InjectedFault(sql_);
    Status judged = check(run, injected);
    // The check may put its own error in place of the injected one, but it cannot turn the failure
    // into success.
    return judged.ok() ? injected : judged;
  }

  FaultyConnection& owner_;
  std::string sql_;
};

// The real mover, each call marking the path its statements count in.
class FaultyConnection::FaultyMover final : public ForwardingRowMover {
 public:
  FaultyMover(FaultyConnection& owner, RowMover& real) : ForwardingRowMover(real), owner_(owner) {}

  Result<std::optional<std::string>> RowAddress(Connection& through, std::string_view table) override {
    // The mark needs a name: an unnamed temporary would be destroyed at the end of this line,
    // before the real mover runs its statements.
    const Call call(owner_, Path::kAddressLookup);
    // An empty optional is a successful answer meaning no address, not an error, and no operation
    // is counted for it.
    if (owner_.addresses_hidden_) return std::optional<std::string>{};
    return ForwardingRowMover::RowAddress(through, table);
  }
  Result<std::optional<std::string>> SetAddress(Connection& through, std::string_view from,
                                                std::string_view into) override {
    const Call call(owner_, Path::kAddressLookup);
    if (owner_.addresses_hidden_ || owner_.set_moves_withheld_) return std::optional<std::string>{};
    return ForwardingRowMover::SetAddress(through, from, into);
  }
  Result<std::vector<std::pair<std::string, std::string>>> DeclaredTypes(Connection& through,
                                                                         std::string_view table) override {
    const Call call(owner_, Path::kAddressLookup);
    return ForwardingRowMover::DeclaredTypes(through, table);
  }
  Result<bool> MoveRows(Connection& through, const RowMove& move, std::span<const StoredValue> addresses) override {
    const Call call(owner_, Path::kMove);
    return ForwardingRowMover::MoveRows(through, move, addresses);
  }
  Status ReadAtAddresses(Connection& through, std::string_view table, std::string_view address,
                         std::string_view select_list, std::span<const StoredValue> addresses,
                         const std::function<void(SharedRow)>& on_row) override {
    const Call call(owner_, Path::kWideningRead);
    return ForwardingRowMover::ReadAtAddresses(through, table, address, select_list, addresses, on_row);
  }

 private:
  // Marks the connection as inside a mover call of `path` for its lifetime.
  class Call {
   public:
    // Keeps the mark it finds and puts it back on every way out, so a mover call made inside
    // another returns the connection to the outer call's path.
    Call(FaultyConnection& owner, Path path)
        : owner_(owner), was_in_(owner.in_mover_call_), was_path_(owner.mover_path_) {
      owner_.in_mover_call_ = true;
      owner_.mover_path_ = path;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() {
      owner_.in_mover_call_ = was_in_;
      owner_.mover_path_ = was_path_;
    }

   private:
    FaultyConnection& owner_;
    bool was_in_;
    Path was_path_;
  };

  FaultyConnection& owner_;
};

FaultyConnection::FaultyConnection(Connection& real) : ForwardingConnection(real) {}
// Defined here, where FaultyStatement and FaultyMover are complete; the header only declares them,
// and the unique_ptrs that own them need the full types to delete.
FaultyConnection::~FaultyConnection() = default;

int FaultyConnection::QueriesMentioning(const std::string& needle) const {
  int n = 0;
  for (const std::string& q : query_texts_) n += q.find(needle) != std::string::npos;
  return n;
}

bool FaultyConnection::ShouldFail(const std::string& sql, Path path) {
  // Counted before the hook runs, so the hook sees the operation's own number. Only an equal
  // number fails: the operations after the fault go through again, such as those of a rollback or
  // of the row path.
  ++operations_;
  if (before_operation_) before_operation_(operations_, sql);
  if (fail_at_ != 0 && operations_ == fail_at_) {
    fired_ = true;
    failed_operation_ = sql;
    failed_path_ = path;
    return true;
  }
  return false;
}

std::size_t FaultyConnection::FailingRun(const std::string& sql, Path path, std::size_t runs, bool query) {
  for (std::size_t run = 0; run < runs; ++run) {
    if (query) CountQuery(sql);
    BeforeRunning(sql);
    if (ShouldFail(sql, path)) return run;
  }
  return runs;
}

void FaultyConnection::BeforeRunning(const std::string& sql) {
  if (!before_action_ || sql.find(before_needle_) == std::string::npos) return;
  // Moved out and cleared before the call, so that an action whose own statements pass through
  // this connection does not start itself again, and may set a new action for later.
  std::function<void()> action = std::move(before_action_);
  before_action_ = nullptr;
  action();
}

Result<Statement*> FaultyConnection::Prepare(std::string_view sql) {
  // The count goes down only for texts that hold the needle. With nth = 2 the first match leaves 1
  // and is prepared, the second reaches 0 and fails, and at 0 the test is switched off. This
  // failure is no operation: it neither advances the numbering nor sets fired_.
  if (fail_prepare_countdown_ > 0 && sql.find(fail_prepare_needle_) != std::string_view::npos &&
      --fail_prepare_countdown_ == 0) {
    return Status::DatabaseError("injected fault preparing: " + std::string(sql));
  }
  Result<Statement*> real = ForwardingConnection::Prepare(sql);
  if (!real.ok()) return real;
  // One wrapper for each real statement: when the real connection returns the same statement
  // again, the caller gets the same wrapper, with the text it was first made for.
  auto& wrapped = statements_[*real];
  if (!wrapped) wrapped = std::make_unique<FaultyStatement>(*this, **real, std::string(sql));
  return static_cast<Statement*>(wrapped.get());
}

Status FaultyConnection::Commit() {
  // The real Commit is not called, so a transaction begun on the real connection is still open and
  // left for the caller to roll back.
  if (ShouldFail("COMMIT", Path::kCommit)) return InjectedFault("COMMIT");
  return ForwardingConnection::Commit();
}

Status FaultyConnection::ExecuteScript(std::string_view sql) {
  if (in_mover_call_) {
    const std::string text(sql);
    if (ShouldFail(text, Path::kSavepoint)) return InjectedFault(text);
  }
  return ForwardingConnection::ExecuteScript(sql);
}

RowMover* FaultyConnection::mover() {
  // Asked on each call, so withholding works even after a mover was handed out earlier.
  if (mover_withheld_) return nullptr;
  RowMover* real = ForwardingConnection::mover();
  if (!real) return nullptr;
  if (!mover_) mover_ = std::make_unique<FaultyMover>(*this, *real);
  return mover_.get();
}

}  // namespace ys007::testing
