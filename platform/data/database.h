// The database backend interface: what the runtime needs of a database driver.
//
// Two backends implement it, each in a folder of its own (sqlite/,
// postgresql/). Nothing above this interface includes a driver header. A
// Connection is used from one thread at a time.
//
// The interface is a core that every backend implements whole (every
// virtual here is pure: no answer is given on a backend's behalf) and one
// optional ability, RowMover (row_mover.h), the moves and reads by row
// address, which mover() returns or withholds. A wrapper (the interrupt
// watch, the tests' fault injector) derives from ForwardingConnection and
// ForwardingStatement (forwarding_connection.h), which pass every call on,
// so a call added here reaches the backend through every wrapper. The plain
// one-at-a-time forms of the calls that run a statement many times are
// helpers a backend calls by name (run_by_run.h).
//
// Statements are written with '?' for every bound value; a backend whose
// driver spells placeholders otherwise translates them. Values are bound and
// returned as StoredValue, the driver's own representation, so that what was
// read can be written back unchanged.
//
// A statement that the database rejects inside a transaction is undone alone
// (a batch may be undone whole) and the transaction goes on; some errors end
// the whole transaction instead (InTransaction says when).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/row_mover.h"
#include "platform/values/row.h"
#include "platform/values/status.h"
#include "platform/values/stored_value.h"

namespace ys007 {

// A prepared statement. It stays valid as long as the Connection that made it
// and may be executed any number of times with new values.
class Statement {
 public:
  virtual ~Statement() = default;

  // From now on, every row a read of this statement hands over is built as
  // `spread` places its values (a read of some of a wider row's columns);
  // null: as read. The caller keeps `spread` alive while it is set. A
  // statement that does not build its own rows may leave it unapplied; the
  // caller then places the values itself.
  void SpreadRows(const RowSpread* spread) { spread_ = spread; }

  // Runs a statement that returns rows and hands each row to `on_row`, in the
  // order the database returns them. An error stops the reading: rows already
  // handed over stay with the caller and the error comes back.
  virtual Status Query(std::span<const StoredValue> values,
                       const std::function<void(SharedRow)>& on_row) = 0;

  // Runs a statement that returns no rows; success carries the number of rows
  // it inserted, changed or deleted.
  virtual Result<std::int64_t> Execute(std::span<const StoredValue> values) = 0;

  // Fills `values` (handed over empty) for run `run`; they need stay valid
  // only until the next call or the end of the batch.
  using BindRun = std::function<void(std::size_t run, std::vector<StoredValue>& values)>;
  // Judges one run by what it did: the rows it changed, or the database's
  // refusal. A failure it returns ends the batch.
  using CheckRun = std::function<Status(std::size_t run, const Result<std::int64_t>& changed)>;

  // Runs the statement `runs` times, with the values `bind` gives each run,
  // and hands every run's outcome to `check` in order. The batch ends at the
  // first run that the database rejects or `check` refuses, with what `check`
  // returned for it (the database's failure, when `check` lets that pass);
  // no later run is judged. A backend may send runs ahead of the answers to
  // earlier ones, so after a failure the runs before it, and some after it,
  // may stand in the transaction, or the whole batch may have been undone:
  // the caller rolls back. ExecuteRunByRun (run_by_run.h) waits for each run
  // before the next.
  virtual Status ExecuteBatch(std::size_t runs, const BindRun& bind, const CheckRun& check) = 0;

  // Runs a statement that returns rows once for each of `runs` sets of
  // values, which `bind` gives, and hands each row to `on_row` with its run,
  // run after run: what Query would do run after run, with no other
  // statement in between. For reads only, so that a backend may send runs
  // ahead of the answers to earlier ones. `read` tells how many runs were
  // read in full: all of them, or, after a failure, the number of the run
  // that failed, whose failure is what its Query would have returned, and
  // which leaves the transaction as that Query would have left it. No row of
  // a later run is handed over. QueryRunByRun (run_by_run.h) reads one run
  // after the other.
  using RowOfRun = std::function<void(std::size_t run, SharedRow row)>;
  virtual Status QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row, std::size_t& read) = 0;

  // What each run of a save's statement does to one row, told so that a
  // backend can do it for many rows in one statement of its own.
  struct RowWork {
    enum class Kind {
      kDeleteByKey,  // DELETE FROM table WHERE column = ? AND ... (no null among the values)
      kInsert,       // INSERT INTO table (column, ...) VALUES (?, ...)
    };
    Kind kind;
    std::string table;
    std::vector<std::string> columns;  // in the order of the values bound
  };
  // As ExecuteBatch, for a statement that does `work` to one row. Every run is
  // judged as there: a backend that does a group of runs in one statement
  // takes its outcome only when each run of the group changed exactly one
  // row, and otherwise undoes the group and makes its runs one at a time, so
  // that `check` sees what ExecuteBatch would have shown it. A backend
  // without such groups makes it its ExecuteBatch.
  virtual Status ExecuteRowWork(const RowWork& work, std::size_t runs, const BindRun& bind, const CheckRun& check) = 0;

  // Number of '?' placeholders, checked by callers before they bind.
  virtual int parameter_count() const = 0;

  // The names of the columns a statement returns, as the database reports
  // them; empty for a statement that returns none.
  virtual std::vector<std::string> ColumnNames() const = 0;

 protected:
  const RowSpread* row_spread() const { return spread_; }

 private:
  const RowSpread* spread_ = nullptr;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Prepares `sql`, or returns the statement prepared earlier for the same
  // text. The Connection owns the statement. Fails with kDatabaseError when the
  // database rejects the text (an unknown table or column, a syntax error).
  virtual Result<Statement*> Prepare(std::string_view sql) = 0;

  // Starts a transaction in which what this connection reads stays as it was
  // until its own writes, and no row it read can be changed or deleted by
  // another connection before its own DELETE of that row: either no other
  // connection can write until it ends (SQLite), or that DELETE fails
  // (PostgreSQL).
  virtual Status Begin() = 0;
  // A COMMIT that the database answers by rolling back is a failure.
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;

  // True between a Begin that succeeded and the end of that transaction,
  // whether the end came from Commit, Rollback or from the database itself:
  // SQLite rolls back on its own after some errors, and PostgreSQL's aborted
  // transaction, which can only be rolled back, counts as ended too. Once the
  // database has ended it, Rollback clears what is left and succeeds.
  virtual bool InTransaction() const = 0;

  // Runs SQL text that binds no values, one or more statements separated by
  // ';' (schema scripts, demo data). Bypasses the statement cache.
  virtual Status ExecuteScript(std::string_view sql) = 0;

  // A short name of the database for messages ("sqlite:/tmp/a.db").
  virtual std::string Describe() const = 0;

  // True when every stored value has its column's declared type and the
  // database converts a bound text to that type before it compares, as
  // PostgreSQL does. SQLite may keep the integer 2024 in a text column, which
  // then does not equal the text '2024', so reads are written for that where
  // it is false (statement_builder.h).
  virtual bool ComparesAsDeclared() const = 0;
  // Where it does not: the columns of `table` (the database's spelling, lower
  // case) that hold nothing but texts, nulls and blobs, because the database
  // stores a number given to them as its text (SQLite's text affinity); empty
  // where it does. An equality on such a column may be written as a range
  // (statement_builder.h).
  virtual Result<std::vector<std::string>> TextOnlyColumns(std::string_view table) = 0;

  // The moves and reads by row address (row_mover.h), or null when the
  // backend cannot make them and every row takes the row path. It belongs to
  // the connection. A wrapper passes its target's on, or withholds it.
  virtual RowMover* mover() = 0;

  // Stops the work of this connection for good, from any thread, while
  // another thread uses it (a signal's watcher calls it): the statement the
  // database runs now, if any, is cancelled and fails, and from then on Begin
  // and Commit fail with kInterrupted, so the work can only be rolled back.
  // Rollback still works. What a statement run after it does is the caller's
  // to refuse (Interrupted tells it to); a statement sent in the moment of the
  // call may escape the cancel and run to its end.
  void Interrupt() {
    interrupted_ = true;
    CancelRunningStatement();
  }
  bool Interrupted() const { return interrupted_; }

 protected:
  // What Interrupt asks of the driver; called on the interrupting thread, so it
  // must be safe while the connection works on another.
  virtual void CancelRunningStatement() = 0;

 private:
  std::atomic<bool> interrupted_ = false;
};

}  // namespace ys007
