// PostgresqlConnection::PreparedStatement: the Statement the PostgreSQL
// backend's Prepare returns, a statement made on the server once and run by
// name with its values bound in the server's text form (parameters.h).
//
// Guarantees (the connection's header says which call takes which protocol):
// - Before each use it is made again on the server if it was made before the
//   transaction now open (Refresh), so a table changed between transactions
//   never meets a plan made for the table as it was.
// - Execute and ExecuteBatch, inside a transaction, run under the statement
//   savepoint (statement_savepoint.h): one the server rejects is undone alone.
// - Every pipeline it opens is read to its end before the call returns.
// - ExecuteRowWork's grouped saves (grouped_saves.cpp) report exactly what
//   ExecuteBatch would have reported for the same runs.
// - QueryEach's grouped reads (grouped_reads.cpp) hand over the rows of the
//   same runs made one by one, each run's in the order of the SELECT's
//   ORDER BY, and meet exactly the failure those runs would meet.
//
// Lifetime: belongs to its connection, which outlives it; only the
// connection's files include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/data/postgresql/parameters.h"
#include "platform/data/postgresql/pipeline.h"
#include "platform/data/postgresql/postgresql_connection.h"

namespace ys007 {

class PostgresqlConnection::PreparedStatement final : public Statement {
 public:
  PreparedStatement(PostgresqlConnection& connection, std::string name, std::string sql, std::string numbered_sql,
                    ServerStatement made);

  // Makes the server's statement again if it was made before the current
  // transaction began; the old one is dropped in the same exchange.
  Status Refresh();

  Status Query(std::span<const StoredValue> values, const std::function<void(SharedRow)>& on_row) override;
  Result<std::int64_t> Execute(std::span<const StoredValue> values) override;
  Status ExecuteBatch(std::size_t runs, const BindRun& bind, const CheckRun& check) override;

  // Up to kRunsPerGroupedRead runs at a time go as one statement (see
  // ReadGroup); the runs of a group it cannot make go run by run (see
  // ReadRunByRun).
  Status QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row, std::size_t& read) override;

  // Inside a transaction, the runs of an INSERT go in COPYs of up to
  // kRowsPerCopy rows (see RunCopy), those of a DELETE in groups of up to
  // kRowsPerGroup rows, each one statement that takes every key column's
  // values as an array (see RunGroup).
  Status ExecuteRowWork(const RowWork& work, std::size_t runs, const BindRun& bind, const CheckRun& check) override;

  int parameter_count() const override { return parameters_; }
  std::vector<std::string> ColumnNames() const override { return columns_; }

 private:
  Status Bind(std::span<const StoredValue> values);

  // Queues runs [first, end) on `pipeline`. Returns the first run not
  // queued: `end`, or the run whose values could not be bound (`refused`
  // says why) or that libpq could not queue (`queued` turns false).
  std::size_t QueueRuns(postgresql::Pipeline& pipeline, std::size_t first, std::size_t end, const BindRun& bind,
                        std::vector<StoredValue>& values, std::optional<Status>& refused, bool& queued);

  // The runs of a batch in pipeline mode. Inside a transaction they run under
  // a savepoint, which `release_with_runs` releases in the exchange of the
  // last runs; otherwise it is released after every run is judged, since a
  // run that `check` refuses has been made already and a released savepoint
  // could not be gone back to.
  Status Exchange(std::size_t runs, const BindRun& bind, const CheckRun& check, bool release_with_runs);

  // QueryEach's runs [first, end) in pipeline mode, up to kRunsPerExchange
  // before their answers are read, each answer read whole (a run is meant to
  // read the few rows of one key). A run the server rejects aborts the
  // transaction, as its Query would, and the server makes none of the runs
  // queued after it. `read` counts from `first` on.
  Status ReadRunByRun(std::size_t first, std::size_t end, const BindRun& bind, const RowOfRun& on_row,
                      std::size_t& read);

  // The statement that makes a whole group of runs of this SELECT at once,
  // each parameter's values bound as one array of the type the server gave
  // it, this statement's text within, the run's values in place of its '?':
  //   SELECT ys007_group.run, ys007_read.* FROM unnest(CAST(? AS type[]), ...)
  //     WITH ORDINALITY AS ys007_group(p1, ..., run)
  //     CROSS JOIN LATERAL (SELECT ys007_one.*, row_number() OVER () AS ys007_place
  //       FROM (this SELECT, ys007_group.p1 ... for its ?) AS ys007_one) AS ys007_read
  //     ORDER BY ys007_group.run, ys007_read.ys007_place
  // Null when there is none to be had: no parameter, one of an array type,
  // a text the server would not make, or rows not of this statement's
  // columns. Asked of the server once per transaction.
  Result<PreparedStatement*> GroupedRead();
  // Runs [first, end) as `grouped`, inside a transaction under a savepoint
  // of its own (ys007_read), the rows handed over only once the statement
  // has succeeded. A failure (one a run's values meet, or any other) undoes
  // it and sends the runs run by run, which meet the failure as their own
  // Queries would; so do values an array cannot carry (a blob, a NUL byte).
  Status ReadGroup(PreparedStatement& grouped, std::size_t first, std::size_t end, const BindRun& bind,
                   const RowOfRun& on_row, std::size_t& read);

  // The statement that deletes a whole group of rows by their keys, each key
  // column's values bound as one array of the type the server gave this
  // statement's parameter, planned as a nested loop over the group (see
  // RunGroup):
  //   DELETE FROM t AS ys007_row USING unnest(CAST(? AS type[]), ...) WITH ORDINALITY AS ys007_group(v1, ..., run)
  //     WHERE ys007_row.key1 = ys007_group.v1 AND ... RETURNING ys007_group.run
  Result<Statement*> GroupStatement(const RowWork& work);
  // Runs [first, end) as one DELETE under a savepoint of its own. Its outcome
  // stands only when it is what the runs one by one would have done without a
  // failure: every run removed exactly one row (the numbers it returns).
  // Anything else (a rejected statement, a count that differs, a value an
  // array cannot carry) undoes the group and makes its runs one by one (see
  // OneByOne).
  Status RunGroup(Statement& group, std::size_t first, std::size_t end, const BindRun& bind, const CheckRun& check);
  // Runs [first, end) of an INSERT as one COPY FROM STDIN in text form under a
  // savepoint of its own, which stands only when it added one row per run.
  // Otherwise, as RunGroup.
  Status RunCopy(const RowWork& work, std::size_t first, std::size_t end, const BindRun& bind,
                 const CheckRun& check);
  // After a group was undone: its runs [first, end) one at a time, as
  // ExecuteBatch makes them, so that the run that fails and its failure are
  // those ExecuteBatch reports. When the group gave up waiting for a lock
  // (`waited_for_lock`), the runs wait for none: another connection held a
  // row of the group for the whole lock timeout already, and the run that
  // meets it fails at once, naming the row, instead of waiting a second time.
  Status OneByOne(std::size_t first, std::size_t end, const BindRun& bind, const CheckRun& check,
                  bool waited_for_lock);

  PostgresqlConnection& connection_;
  std::string name_;          // the server's name for it
  std::string sql_;           // as the caller wrote it, for messages
  std::string numbered_sql_;  // as the server takes it
  int parameters_;
  std::vector<unsigned int> parameter_types_;
  std::optional<std::string> group_sql_;  // GroupStatement's text, made in this statement's transaction
  std::optional<std::string> copy_sql_;   // RunCopy's COPY ... FROM STDIN
  // GroupedRead's text, or that there is none (empty), in this statement's transaction
  std::optional<std::string> grouped_read_sql_;
  std::vector<std::string> columns_;      // of the rows it returns, as the server names them
  std::vector<unsigned int> column_types_;
  std::uint64_t made_in_;             // the transaction of the connection in which the server's statement was made
  postgresql::Parameters parameters_buffer_;
};

}  // namespace ys007
