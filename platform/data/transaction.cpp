/*
 * Runs statements on one connection inside a transaction that starts by itself, and records how
 * they ended. Row reads and writes first pass EnsureBegun, then go to the Statement or the
 * connection's mover; when one fails, AfterFailure asks the connection whether the transaction
 * survived. SelectInto rests on SelectEach, which uses Prepare and Query and sets the status
 * fields. Writes, commits and rollbacks also advance view_, so that holders of earlier rows can
 * tell they may be out of date.
 */
#include "platform/data/transaction.h"

#include <utility>

#include "platform/data/run_by_run.h"

namespace ys007 {

Status Transaction::EnsureBegun() {
  // Every statement of the run comes through here, so an interrupted run
  // stops at its next statement instead of going on to its end.
  if (connection_.Interrupted()) {
    return Status::Interrupted("interrupted: nothing more runs, the transaction can only be rolled back");
  }
  switch (state_) {
    case State::kActive:
      return Status::Ok();
    case State::kEndedByDatabase:
      return Status::TransactionEnded(
          "the database ended the transaction after an earlier error; nothing more runs until it is rolled back");
    case State::kIdle:
      break;
  }
  // State and number change only once Begin has succeeded, so a failed start leaves kIdle and the
  // next statement tries again.
  Status begun = connection_.Begin();
  if (!begun.ok()) return begun.WithContext("starting the transaction");
  state_ = State::kActive;
  ++transaction_number_;
  return Status::Ok();
}

// The failure comes back unchanged; only the state may move, and only from kActive, so an idle
// transaction is not marked as ended.
Status Transaction::AfterFailure(Status failure) {
  if (state_ == State::kActive && !connection_.InTransaction()) state_ = State::kEndedByDatabase;
  return failure;
}

// Success clears the message of an earlier failure. Code 100 comes with an ok status, so a missing
// row adds no diagnostic.
void Transaction::SetStatus(long code, const Status& status) {
  sqlcode_ = code;
  sqlerrtext_ = status.ok() ? std::string() : status.message();
  sqldbcode_ = status.database_code();
  if (!status.ok()) NoteFailure(status);
}

Result<Statement*> Transaction::Prepare(std::string_view sql) { return connection_.Prepare(sql); }

Status Transaction::Query(Statement& statement, std::span<const StoredValue> values,
                          const std::function<void(SharedRow)>& on_row) {
  if (Status s = EnsureBegun(); !s.ok()) return s;
  // Without an observer the caller's function is passed on directly, with no wrapper around each
  // row.
  Status s = observer_ ? statement.Query(values,
                                         [this, &on_row](SharedRow row) {
                                           observer_->RowRead();
                                           on_row(std::move(row));
                                         })
                       : statement.Query(values, on_row);
  return s.ok() ? s : AfterFailure(std::move(s));
}

Status Transaction::QueryEach(Statement& statement, std::size_t runs, const Statement::BindRun& bind,
                              const Statement::RowOfRun& on_row, std::size_t& read) {
  // Reset before anything can fail, so the caller does not take an earlier count for this call's.
  read = 0;
  if (Status s = EnsureBegun(); !s.ok()) return s;
  Status s = statement.QueryEach(
      runs, bind,
      [this, &on_row](std::size_t run, SharedRow row) {
        observer().RowRead();
        on_row(run, std::move(row));
      },
      read);
  return s.ok() ? s : AfterFailure(std::move(s));
}

Result<std::int64_t> Transaction::Execute(Statement& statement, std::span<const StoredValue> values) {
  if (Status s = EnsureBegun(); !s.ok()) return s;
  // Advanced before the write runs, so a write that fails also makes rows read earlier count as
  // out of date.
  ++view_;
  Result<std::int64_t> r = statement.Execute(values);
  if (!r.ok()) return AfterFailure(r.status());
  return r;
}

Status Transaction::ExecuteBatch(Statement& statement, std::size_t runs, const Statement::BindRun& bind,
                                 const Statement::CheckRun& check, const Statement::RowWork* work) {
  if (Status s = EnsureBegun(); !s.ok()) return s;
  ++view_;
  Status s = work ? statement.ExecuteRowWork(*work, runs, bind, check) : statement.ExecuteBatch(runs, bind, check);
  return s.ok() ? s : AfterFailure(std::move(s));
}

Result<std::optional<std::string>> Transaction::RowAddress(std::string_view table) {
  RowMover* mover = connection_.mover();
  if (!mover) return std::optional<std::string>{};
  return mover->RowAddress(connection_, table);
}

Result<std::optional<std::string>> Transaction::SetAddress(std::string_view from, std::string_view into) {
  RowMover* mover = connection_.mover();
  if (!mover) return std::optional<std::string>{};
  return mover->SetAddress(connection_, from, into);
}

Result<std::vector<std::pair<std::string, std::string>>> Transaction::DeclaredTypes(std::string_view table) {
  RowMover* mover = connection_.mover();
  if (!mover) return std::vector<std::pair<std::string, std::string>>{};
  return mover->DeclaredTypes(connection_, table);
}

Result<bool> Transaction::MoveRows(const RowMove& move, std::span<const StoredValue> addresses) {
  RowMover* mover = connection_.mover();
  // Tested before EnsureBegun, so a connection without a mover begins no transaction here and
  // view_ stays as it is.
  if (!mover) return false;
  if (Status s = EnsureBegun(); !s.ok()) return s;
  ++view_;
  Result<bool> moved = mover->MoveRows(connection_, move, addresses);
  if (!moved.ok()) return AfterFailure(moved.status());
  return moved;
}

Status Transaction::ReadAtAddresses(std::string_view table, std::string_view address, std::string_view select_list,
                                    std::span<const StoredValue> addresses,
                                    const std::function<void(SharedRow)>& on_row) {
  // Must come before EnsureBegun, which would begin a new transaction when idle and let addresses
  // from the old one be used in it.
  if (state_ != State::kActive) {
    return Status::TransactionEnded("the transaction the rows were read in has ended, so their addresses are not theirs");
  }
  if (Status s = EnsureBegun(); !s.ok()) return s;
  RowMover* mover = connection_.mover();
  // Either way the rows go straight to on_row, and RowRead is not called here for them.
  Status read = mover ? mover->ReadAtAddresses(connection_, table, address, select_list, addresses, on_row)
                      : ReadAddressByAddress(connection_, table, address, select_list, addresses, on_row);
  if (!read.ok()) return AfterFailure(read);
  return read;
}

std::optional<SharedRow> Transaction::SelectInto(std::string_view sql, std::span<const StoredValue> values) {
  // A value looked up (a company's current year) is no row of the tables the
  // work goes through, so the observer is not told of it: the rows a step
  // shows as read are its tables' rows.
  TransactionObserver* const observer = std::exchange(observer_, nullptr);
  std::optional<SharedRow> first;
  bool selected = SelectEach(sql, values, [&first](SharedRow row) {
    if (!first) first = std::move(row);
  });
  // Put back before the outcome is looked at, so both returns leave the observer in place.
  observer_ = observer;
  if (!selected) return std::nullopt;
  return first;
}

bool Transaction::SelectEach(std::string_view sql, std::span<const StoredValue> values,
                             const std::function<void(SharedRow)>& on_row) {
  Result<Statement*> statement = Prepare(sql);
  if (!statement.ok()) {
    SetStatus(-1, statement.status());
    return false;
  }
  bool any = false;
  Status s = Query(**statement, values, [&](SharedRow row) {
    any = true;
    on_row(std::move(row));
  });
  // Rows already handed to on_row are not taken back, so after a false result the caller may hold
  // part of the rows.
  if (!s.ok()) {
    SetStatus(-1, s);
    return false;
  }
  SetStatus(any ? 0 : 100, Status::Ok());
  return true;
}

Status Transaction::Commit() {
  ++view_;
  // Only an active transaction is rolled back instead; one the database has ended still makes
  // Commit fail, as in a run that is no preview. Rollback sets the status fields in this case.
  if (commit_rolls_back_ && state_ == State::kActive) return Rollback();
  Status s;
  switch (state_) {
    case State::kIdle:
      break;  // nothing ran since the last end: nothing to commit
    case State::kEndedByDatabase:
      s = Status::TransactionEnded("cannot commit: the database ended the transaction after an earlier error");
      break;
    case State::kActive:
      // Every statement before it succeeded, so a refusal must say it was the commit's.
      s = connection_.Commit().WithContext("committing the transaction");
      // If the commit fails while the transaction is still open, the state stays kActive and the
      // caller can still roll back.
      if (s.ok()) {
        state_ = State::kIdle;
      } else if (!connection_.InTransaction()) {
        // The database answered the COMMIT by ending the transaction otherwise.
        state_ = State::kEndedByDatabase;
      }
      break;
  }
  SetStatus(s.ok() ? 0 : -1, s);
  return s;
}

Status Transaction::Rollback() {
  ++view_;
  Status s;
  // Also taken from kEndedByDatabase, where it is the one way back to kIdle. EnsureBegun is not
  // asked, so an interrupted run can still be rolled back.
  if (state_ != State::kIdle) {
    s = connection_.Rollback();
    // Whatever the answer, the transaction is over for us: a failed ROLLBACK
    // leaves the database to discard the work when the connection closes.
    state_ = State::kIdle;
  }
  SetStatus(s.ok() ? 0 : -1, s);
  return s;
}

}  // namespace ys007
