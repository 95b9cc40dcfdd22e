// Transaction: the transaction object `sqlca` through which the module reads
// and writes, bound to one database Connection that the host opened.
//
// Every statement runs inside one database transaction, begun by the first
// statement after the previous transaction ended and ended only by Commit or
// Rollback:
//
//   state              statement                 Commit            Rollback
//   kIdle              begins; -> kActive        nothing to do     nothing to do
//   kActive            runs                      -> kIdle          -> kIdle
//   kEndedByDatabase   fails, runs nothing       fails             -> kIdle
//
// kEndedByDatabase is entered when a statement fails and the database has
// ended the transaction on its own (SQLite does so after some errors: a
// trigger's RAISE(ROLLBACK), a full disk, an I/O error). From then on nothing
// runs until the caller rolls back, so no later statement can commit on its
// own in autocommit mode.
//
// After each embedded statement, Commit and Rollback, the status fields tell
// the outcome as the scripts read it: sqlcode 0 (success), 100 (no row),
// -1 (error, with the database's message in sqlerrtext). Statements that row
// sets run leave the status alone; their failures are collected with the
// steps' notices (TakeDiagnostics) for the host to report. What the
// statements did, row by row, goes to the transaction's observer (Observe).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/database.h"
#include "platform/data/transaction_observer.h"

namespace ys007 {

class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Embedded SELECT ... INTO: the first row of `sql`, or nullopt when there is
  // none or the statement failed; sqlcode tells which. A value looked up, not
  // a row read: the observer is not told of it.
  std::optional<SharedRow> SelectInto(std::string_view sql, std::span<const StoredValue> values);
  // Embedded SELECT over every row: each row of `sql` to `on_row`, in the
  // order the database returns them; false when the statement failed. The
  // status fields as for SelectInto.
  bool SelectEach(std::string_view sql, std::span<const StoredValue> values,
                  const std::function<void(SharedRow)>& on_row);

  Status Commit();
  Status Rollback();

  long sqlcode() const { return sqlcode_; }
  const std::string& sqlerrtext() const { return sqlerrtext_; }
  int sqldbcode() const { return sqldbcode_; }

  // For row sets. Prepare does not begin the transaction; Query and Execute do.
  Result<Statement*> Prepare(std::string_view sql);
  bool ComparesAsDeclared() const { return connection_.ComparesAsDeclared(); }
  // Begins the transaction unless one is open, as the next statement would;
  // fails when it cannot begin or the database has ended it.
  Status EnsureBegun();
  Status Query(Statement& statement, std::span<const StoredValue> values,
               const std::function<void(SharedRow)>& on_row);
  // Statement::QueryEach inside the transaction.
  Status QueryEach(Statement& statement, std::size_t runs, const Statement::BindRun& bind,
                   const Statement::RowOfRun& on_row, std::size_t& read);
  Result<std::int64_t> Execute(Statement& statement, std::span<const StoredValue> values);
  // Statement::ExecuteBatch inside the transaction, or Statement::ExecuteRowWork
  // when `work` tells what each run does.
  Status ExecuteBatch(Statement& statement, std::size_t runs, const Statement::BindRun& bind,
                      const Statement::CheckRun& check, const Statement::RowWork* work = nullptr);

  // The moves inside the database (row_mover.h), by the connection's mover,
  // each run through the connection; without a mover no table has an
  // address, nor known declared types, and no group moves. A move is a
  // write, and it begins the transaction as any.
  Result<std::optional<std::string>> RowAddress(std::string_view table);
  Result<std::optional<std::string>> SetAddress(std::string_view from, std::string_view into);
  Result<std::vector<std::pair<std::string, std::string>>> DeclaredTypes(std::string_view table);
  Result<bool> MoveRows(const RowMove& move, std::span<const StoredValue> addresses);
  Result<std::vector<std::string>> TextOnlyColumns(std::string_view table) { return connection_.TextOnlyColumns(table); }
  // RowMover::ReadAtAddresses, in the transaction that is open: the rows
  // are those read in it, so it fails when none is.
  Status ReadAtAddresses(std::string_view table, std::string_view address, std::string_view select_list,
                         std::span<const StoredValue> addresses, const std::function<void(SharedRow)>& on_row);
  // Changes each time a transaction begins: an address read in one
  // transaction is the row's only while it lasts.
  std::uint64_t transaction_number() const { return transaction_number_; }

  // Sets the status fields as an embedded statement that failed with
  // `failure` sets them: for a read made ahead (QueryEach) whose failure the
  // script meets only now.
  void StatementFailed(const Status& failure) { SetStatus(-1, failure); }

  // Changes whenever what a read through this transaction sees may have
  // changed: at each write (Execute, ExecuteBatch) and at each end of the
  // transaction. Rows read while it stays the same are what a read now would
  // find, since no other connection can change what the transaction sees.
  std::uint64_t view() const { return view_; }

  // True while a transaction begun here has not been ended by Commit or Rollback.
  bool in_transaction() const { return state_ != State::kIdle; }
  // True when the database ended the transaction after a failed statement:
  // nothing more runs until Rollback.
  bool ended_by_database() const { return state_ == State::kEndedByDatabase; }
  // After a statement run on the connection outside this bookkeeping
  // (server_statements.h) failed: the database may have ended the
  // transaction with it, which from then on is ended_by_database() as after
  // a failed statement of its own.
  void NoteDirectFailure() { AfterFailure(Status::Ok()).IgnoreError(); }
  // Before statements run on the connection outside this bookkeeping that
  // may write: what a read sees may change with them (view()).
  void NoteDirectWrite() { ++view_; }

  // What went wrong or is worth knowing of the work done through this
  // transaction: the statements that failed and the notices of the steps (a
  // company without a current year, say), oldest first, for the host to
  // report as it sees fit. Each is one line; the statement text, when there
  // is one, is kept apart for a verbose report.
  struct Diagnostic {
    std::string text;
    std::string statement;
    bool notice = false;  // informs; did not decide the outcome
  };
  // After an interruption every later statement fails the same way; one line says it.
  void NoteFailure(const Status& failure) {
    if (failure.code() == Status::Code::kInterrupted && std::exchange(interruption_noted_, true)) return;
    diagnostics_.push_back({failure.message(), failure.statement()});
  }
  void Notice(std::string text) { diagnostics_.push_back({std::move(text), {}, true}); }
  std::vector<Diagnostic> TakeDiagnostics() { return std::exchange(diagnostics_, {}); }

  // The observer of what the statements run through this transaction did
  // (null: none), told by the transaction and by the row sets' saves.
  void Observe(TransactionObserver* observer) { observer_ = observer; }
  TransactionObserver& observer() { return observer_ ? *observer_ : unobserved_; }

  // For a preview: from now on (until called with false) Commit rolls back
  // instead, and returns the rollback's status, so that a run made in full
  // leaves the database as it found it.
  void RollBackInsteadOfCommit(bool rolls_back = true) { commit_rolls_back_ = rolls_back; }

 private:
  enum class State { kIdle, kActive, kEndedByDatabase };

  // After a statement failed: the database may have ended the transaction.
  Status AfterFailure(Status failure);
  void SetStatus(long code, const Status& status);

  Connection& connection_;
  State state_ = State::kIdle;
  std::uint64_t view_ = 0;
  std::uint64_t transaction_number_ = 0;
  long sqlcode_ = 0;
  std::string sqlerrtext_;
  int sqldbcode_ = 0;
  std::vector<Diagnostic> diagnostics_;
  TransactionObserver* observer_ = nullptr;
  TransactionObserver unobserved_;
  bool commit_rolls_back_ = false;
  bool interruption_noted_ = false;
};

}  // namespace ys007
