// The database backend interface: what the runtime needs of a database driver.
//
// Two backends implement it, each in a folder of its own (sqlite/,
// postgresql/); tests wrap a real one to inject faults. Nothing above this
// interface includes a driver header. A Connection is used from one thread at
// a time.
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
  // statement that does not build its own rows may leave it unapplied.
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
  // the caller rolls back. This plain version waits for each run before the
  // next.
  virtual Status ExecuteBatch(std::size_t runs, const BindRun& bind, const CheckRun& check) {
    std::vector<StoredValue> values;
    for (std::size_t run = 0; run < runs; ++run) {
      values.clear();
      bind(run, values);
      const Result<std::int64_t> changed = Execute(values);
      if (Status judged = check(run, changed); !judged.ok()) return judged;
      if (!changed.ok()) return changed.status();
    }
    return Status::Ok();
  }

  // Runs a statement that returns rows once for each of `runs` sets of
  // values, which `bind` gives, and hands each row to `on_row` with its run,
  // run after run: what Query would do run after run, with no other
  // statement in between. For reads only, so that a backend may send runs
  // ahead of the answers to earlier ones. `read` tells how many runs were
  // read in full: all of them, or, after a failure, the number of the run
  // that failed, whose failure is what its Query would have returned, and
  // which leaves the transaction as that Query would have left it. No row of
  // a later run is handed over.
  using RowOfRun = std::function<void(std::size_t run, SharedRow row)>;
  virtual Status QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row, std::size_t& read) {
    std::vector<StoredValue> values;
    for (read = 0; read < runs; ++read) {
      values.clear();
      bind(read, values);
      const std::size_t run = read;
      if (Status s = Query(values, [&](SharedRow row) { on_row(run, std::move(row)); }); !s.ok()) return s;
    }
    return Status::Ok();
  }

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
  // that `check` sees what ExecuteBatch would have shown it. This plain
  // version is ExecuteBatch.
  virtual Status ExecuteRowWork(const RowWork& work, std::size_t runs, const BindRun& bind, const CheckRun& check) {
    static_cast<void>(work);
    return ExecuteBatch(runs, bind, check);
  }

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
  // then does not equal the text '2024', so reads are written for that by
  // default (statement_builder.h).
  virtual bool ComparesAsDeclared() const { return false; }
  // Where it does not: the columns of `table` (the database's spelling, lower
  // case) that hold nothing but texts, nulls and blobs, because the database
  // stores a number given to them as its text (SQLite's text affinity). An
  // equality on such a column may be written as a range (statement_builder.h).
  virtual Result<std::vector<std::string>> TextOnlyColumns(std::string_view table) {
    static_cast<void>(table);
    return std::vector<std::string>{};
  }

  // Moving rows inside the database. A row that an archiving step copies
  // unchanged into a history table and deletes from its live table need not
  // leave the database and come back: the backend copies and deletes it
  // where it is, found by its physical address, which the row set reads with
  // the row and never shows. The address stays valid to the end of the
  // transaction (Begin: no other connection can change a row read, and the
  // run's own row sets never update one).

  // The expression a SELECT of `table` reads for each row's address, or
  // nothing when its rows have none a move may use (a view, a table without
  // one, a table whose triggers could end the whole transaction).
  virtual Result<std::optional<std::string>> RowAddress(std::string_view table) {
    static_cast<void>(table);
    return std::optional<std::string>{};
  }
  // The declared type of each column of `table`, by name (the database's
  // spelling, lower case), the type as the database declares it ("VARCHAR(2)";
  // types compare without regard to case): for telling whether a pair of
  // tables stores a copy made inside the database exactly as a bound value,
  // and for naming a column in a message; empty when unknown.
  virtual Result<std::vector<std::pair<std::string, std::string>>> DeclaredTypes(std::string_view table) {
    static_cast<void>(table);
    return std::vector<std::pair<std::string, std::string>>{};
  }
  // Copies into `into_table` (its `into_columns`) the rows of `from_table` at
  // `addresses` (their `from_columns`, pair by pair), in the order of the
  // addresses, and deletes those rows, as one group under a savepoint of its
  // own. True when the group stands: each address deleted exactly one row
  // and each copy was inserted once, by the database's own counts. False
  // when the group was undone (a statement refused, a count off): the caller
  // then does its rows one at a time, so that a failure is the one a row
  // alone meets. A failure only when the transaction cannot go on.
  // When `in_order` is false the copies may go in in any order: the
  // history table has no column the copy leaves to the database (an
  // identity, a default) whose values could follow the order of insertion.
  struct RowMove {
    std::string from_table, into_table;
    std::vector<std::string> from_columns, into_columns;
    bool in_order = true;
  };
  virtual Result<bool> MoveRows(const RowMove& move, std::span<const StoredValue> addresses) {
    static_cast<void>(move);
    static_cast<void>(addresses);
    return false;
  }
  // Reads `select_list` (expressions over the columns of `table`, which
  // they name it by) for the rows of `table` at `addresses`, each address
  // read with the row as `address` (RowAddress), handing every row found to
  // `on_row` in any order: the values a row set left unread at first, for
  // the rows it holds. This form reads one address at a time; a backend may
  // read many in one statement.
  virtual Status ReadAtAddresses(std::string_view table, std::string_view address, std::string_view select_list,
                                 std::span<const StoredValue> addresses, const std::function<void(SharedRow)>& on_row) {
    Result<Statement*> read = Prepare("SELECT " + std::string(select_list) + " FROM " + std::string(table) +
                                      " WHERE " + std::string(address) + " = ?");
    if (!read.ok()) return read.status();
    for (const StoredValue& at : addresses) {
      const StoredValue bound[] = {at};
      if (Status s = (*read)->Query(bound, on_row); !s.ok()) return s;
    }
    return Status::Ok();
  }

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
  virtual void CancelRunningStatement() {}

 private:
  std::atomic<bool> interrupted_ = false;
};

}  // namespace ys007
