/*
 * Sends one server-side statement's runs through libpq and turns the answers into rows, counts and
 * statuses. Refresh comes before anything is sent, because it may change the name the runs go
 * under. Query then streams a single run, while Exchange (for Execute and ExecuteBatch) and
 * ReadRunByRun queue many runs through QueueRuns and read the answers back in the same order.
 * QueryEach chooses between ReadRunByRun and a grouped statement. The paths share the session and
 * one parameters_buffer_, which Bind overwrites for every run, so a call has to finish its
 * exchange before another starts.
 */
#include "platform/data/postgresql/prepared_statement.h"

#include <libpq-fe.h>

#include <algorithm>
#include <utility>

#include "platform/data/postgresql/row_reader.h"
#include "platform/data/postgresql/server_answer.h"
#include "platform/data/postgresql/statement_savepoint.h"
#include "platform/data/run_by_run.h"

namespace ys007 {

using postgresql::ChangedRows;
using postgresql::ConnectionError;
using postgresql::IsSuccess;
using postgresql::kReleaseSavepoint;
using postgresql::kSavepoint;
using postgresql::Pipeline;
using postgresql::Reading;
using postgresql::ReadingOf;
using postgresql::ReadRow;
using postgresql::ResultError;
using postgresql::ResultHandle;

// The statement counts as made in the connection's current transaction number. Prepared while
// transactions_ is 3, it is used as it stands until that number becomes 4; the first use after
// that makes it again.
PostgresqlConnection::PreparedStatement::PreparedStatement(PostgresqlConnection& connection, std::string name,
                                                           std::string sql, std::string numbered_sql,
                                                           ServerStatement made)
    : connection_(connection),
      name_(std::move(name)),
      sql_(std::move(sql)),
      numbered_sql_(std::move(numbered_sql)),
      parameters_(made.parameters),
      parameter_types_(std::move(made.parameter_types)),
      columns_(std::move(made.columns)),
      column_types_(std::move(made.column_types)),
      made_in_(connection.transactions_) {}

// Costs nothing while the transaction number is unchanged: only the first use after a change goes
// to the server.
Status PostgresqlConnection::PreparedStatement::Refresh() {
  if (made_in_ == connection_.transactions_) return Status::Ok();
  const std::string name = connection_.NextStatementName();
  // The new statement gets a fresh name, and the old name is passed along as the one to drop.
  Result<ServerStatement> made = connection_.MakeServerStatement(name, numbered_sql_, name_);
  if (!made.ok()) return made.status().WithStatement(sql_);
  if (made->parameters != parameters_) {
    return Status::DatabaseError("the server now counts " + std::to_string(made->parameters) + " parameters, not " +
                                 std::to_string(parameters_))
        .WithStatement(sql_);
  }
  // The members change only once the new statement is accepted. A failure above returns with
  // made_in_ still behind the connection's number, so the next use tries again instead of taking
  // the statement for fresh.
  name_ = name;
  parameter_types_ = std::move(made->parameter_types);
  group_sql_.reset();  // the table may have changed, and with it the types of the arrays
  grouped_read_sql_.reset();
  columns_ = std::move(made->columns);
  column_types_ = std::move(made->column_types);
  made_in_ = connection_.transactions_;
  return Status::Ok();
}

// Hands each row over as it arrives, so on_row may already have seen rows when the call returns a
// failure.
Status PostgresqlConnection::PreparedStatement::Query(std::span<const StoredValue> values,
                                                      const std::function<void(SharedRow)>& on_row) {
  PGconn* const pg = connection_.connection_.get();
  if (Status fresh = Refresh(); !fresh.ok()) return fresh;
  if (Status bound = Bind(values); !bound.ok()) return bound;
  if (PQsendQueryPrepared(pg, name_.c_str(), parameters_buffer_.count(), parameters_buffer_.values(),
                          parameters_buffer_.lengths(), parameters_buffer_.formats(), 0) != 1) {
    return ConnectionError(pg, connection_.url_);
  }
  // libpq accepts single-row mode only between the send and the first PQgetResult, so nothing may
  // come between these two calls.
  PQsetSingleRowMode(pg);
  // Every answer is read to its end, whatever fails on the way, so that the
  // connection is free for the next statement.
  Status failure;
  std::vector<Reading> readings;
  Row::Builder builder;
  builder.SpreadAs(row_spread());
  while (ResultHandle result{PQgetResult(pg)}) {
    // Later results are still fetched, which frees the connection, but no longer looked at: the
    // first failure is the one returned, and on_row gets no row after it.
    if (!failure.ok()) continue;
    switch (PQresultStatus(result.get())) {
      case PGRES_SINGLE_TUPLE: {
        // Column types are the same for every row of one result, so the first row settles how all
        // of them are read.
        if (readings.empty()) {
          for (int c = 0; c < PQnfields(result.get()); ++c) readings.push_back(ReadingOf(PQftype(result.get(), c)));
        }
        Result<SharedRow> row = ReadRow(result.get(), 0, readings, builder);
        if (row.ok()) {
          on_row(std::move(row).value());
        } else {
          failure = row.status();
        }
        break;
      }
      // In single-row mode the rows are followed by a PGRES_TUPLES_OK result that holds none, so
      // there is nothing to hand over here. PGRES_COMMAND_OK is the end of a statement that
      // returns no rows.
      case PGRES_TUPLES_OK:
      case PGRES_COMMAND_OK: break;
      default: failure = ResultError(result.get(), pg, connection_.url_).WithStatement(sql_); break;
    }
  }
  return failure;
}

Result<std::int64_t> PostgresqlConnection::PreparedStatement::Execute(std::span<const StoredValue> values) {
  std::int64_t changed = 0;
  // Only the database can fail this run, so its savepoint goes in the same exchange.
  Status s = Exchange(
      1, [values](std::size_t, std::vector<StoredValue>& run) { run.assign(values.begin(), values.end()); },
      [&changed](std::size_t, const Result<std::int64_t>& outcome) {
        if (outcome.ok()) changed = *outcome;
        return Status::Ok();
      },
      true);
  if (!s.ok()) return s;
  return changed;
}

Status PostgresqlConnection::PreparedStatement::ExecuteBatch(std::size_t runs, const BindRun& bind,
                                                             const CheckRun& check) {
  return Exchange(runs, bind, check, false);
}

// On success `read` has counted all the runs. With 12000 runs the groups are [0, 5000), [5000,
// 10000) and [10000, 12000), and the first group that fails ends the call.
Status PostgresqlConnection::PreparedStatement::QueryEach(std::size_t runs, const BindRun& bind, const RowOfRun& on_row,
                                                          std::size_t& read) {
  read = 0;
  // A single run gains nothing from grouping, so it skips the making of a grouped statement.
  if (runs < 2) return QueryRunByRun(*this, runs, bind, on_row, read);
  if (Status fresh = Refresh(); !fresh.ok()) return fresh;
  // In an aborted transaction every run fails as it is, and a grouped read
  // would only add round trips before that.
  const PGTransactionStatusType state = PQtransactionStatus(connection_.connection_.get());
  Result<PreparedStatement*> grouped =
      state == PQTRANS_IDLE || state == PQTRANS_INTRANS ? GroupedRead() : Result<PreparedStatement*>(static_cast<PreparedStatement*>(nullptr));
  // A grouped statement the server would not make is no reason to fail: the
  // runs go run by run. A lost session is, and it is what tells the cause.
  if (!grouped.ok() && PQstatus(connection_.connection_.get()) != CONNECTION_OK) return grouped.status();
  if (!grouped.ok() || *grouped == nullptr) return ReadRunByRun(0, runs, bind, on_row, read);
  for (std::size_t first = 0; first < runs; first += kRunsPerGroupedRead) {
    const std::size_t end = std::min(runs, first + kRunsPerGroupedRead);
    if (Status s = ReadGroup(**grouped, first, end, bind, on_row, read); !s.ok()) return s;
  }
  return Status::Ok();
}

Status PostgresqlConnection::PreparedStatement::ReadRunByRun(std::size_t first, std::size_t end, const BindRun& bind,
                                                             const RowOfRun& on_row, std::size_t& read) {
  // `read` is an index into the caller's runs, not a count from `first`. It moves on only after a
  // run's rows are all handed over, so after a failing answer it names the run that failed.
  read = first;
  if (Status fresh = Refresh(); !fresh.ok()) return fresh;
  PGconn* const pg = connection_.connection_.get();
  const RedactedUrl& url = connection_.url_;
  Status failure;
  Pipeline pipeline(pg);
  if (!pipeline.entered()) return ConnectionError(pg, url);
  std::vector<StoredValue> values;
  std::vector<Reading> readings;
  Row::Builder builder;
  builder.SpreadAs(row_spread());
  // 2500 runs take three exchanges, of 1000, 1000 and 500. Reading the answers between them bounds
  // how much is queued on either side.
  for (std::size_t from = first; from < end && failure.ok(); from += kRunsPerExchange) {
    const std::size_t until = std::min(end, from + kRunsPerExchange);
    std::optional<Status> refused;  // the values of run `sent` could not be bound
    bool queued = true;
    const std::size_t sent = QueueRuns(pipeline, from, until, bind, values, refused, queued);
    if (!queued) return ConnectionError(pg, url);
    if (!pipeline.Sync()) return ConnectionError(pg, url);
    for (; read < sent && failure.ok(); ++read) {
      ResultHandle answer = pipeline.Next();
      // A run that finds nothing still answers PGRES_TUPLES_OK, with zero rows; any other status
      // ends the reading.
      if (PQresultStatus(answer.get()) != PGRES_TUPLES_OK) {
        failure = ResultError(answer.get(), pg, url).WithStatement(sql_);
        break;
      }
      if (readings.empty()) {
        for (int c = 0; c < PQnfields(answer.get()); ++c) readings.push_back(ReadingOf(PQftype(answer.get(), c)));
      }
      for (int row = 0; row < PQntuples(answer.get()) && failure.ok(); ++row) {
        Result<SharedRow> made = ReadRow(answer.get(), row, readings, builder);
        if (made.ok()) {
          on_row(read, std::move(made).value());
        } else {
          failure = made.status();
        }
      }
      if (!failure.ok()) break;
    }
    // A refused bind is reported only after the runs queued before it have been read. If run 3
    // cannot be bound, runs 0 to 2 are handed over first, and a failure among them is returned
    // instead, as it would be one run at a time.
    if (failure.ok() && refused) failure = *refused;
    // The sync point has an answer of its own, which must be taken before the next exchange's
    // answers can be read.
    if (failure.ok() && !pipeline.NextSync()) failure = ConnectionError(pg, url);
  }
  return failure;
}

// Checks the count before filling the buffer, so a wrong number of values is refused here and
// never reaches the server.
Status PostgresqlConnection::PreparedStatement::Bind(std::span<const StoredValue> values) {
  if (values.size() != static_cast<std::size_t>(parameters_)) {
    return Status::InvalidArgument("the statement takes " + std::to_string(parameters_) + " values, " +
                                   std::to_string(values.size()) + " were given")
        .WithStatement(sql_);
  }
  return parameters_buffer_.Set(values).WithStatement(sql_);
}

std::size_t PostgresqlConnection::PreparedStatement::QueueRuns(Pipeline& pipeline, std::size_t first, std::size_t end,
                                                               const BindRun& bind, std::vector<StoredValue>& values,
                                                               std::optional<Status>& refused, bool& queued) {
  for (std::size_t run = first; run < end; ++run) {
    // The vector is reused from run to run; without the clear, a `bind` that appends would add to
    // the previous run's values.
    values.clear();
    bind(run, values);
    if (Status bound = Bind(values); !bound.ok()) {
      refused = bound;
      return run;
    }
    // The next turn of the loop overwrites the buffer behind these pointers, so Run must be
    // finished with them when it returns.
    if (!pipeline.Run(name_, parameters_buffer_.count(), parameters_buffer_.values(), parameters_buffer_.lengths(),
                      parameters_buffer_.formats())) {
      queued = false;
      return run;
    }
  }
  return end;
}

Status PostgresqlConnection::PreparedStatement::Exchange(std::size_t runs, const BindRun& bind, const CheckRun& check,
                                                         bool release_with_runs) {
  if (runs == 0) return Status::Ok();
  if (Status fresh = Refresh(); !fresh.ok()) return fresh;
  PGconn* const pg = connection_.connection_.get();
  const RedactedUrl& url = connection_.url_;
  // True only in a healthy open transaction. Outside one a SAVEPOINT is an error, and in an
  // aborted one the server refuses it, so in both cases the runs go without.
  const bool contained = PQtransactionStatus(pg) == PQTRANS_INTRANS;
  Status failure;
  {
    Pipeline pipeline(pg);
    if (!pipeline.entered()) return ConnectionError(pg, url);
    const auto expect_success = [&] {
      ResultHandle answer = pipeline.Next();
      if (!IsSuccess(answer.get())) failure = ResultError(answer.get(), pg, url);
    };
    // Only queued here: it travels with the first runs and costs no round trip of its own. Its
    // answer comes ahead of theirs, and `savepoint_sent` makes sure it is read exactly once.
    bool savepoint_sent = contained && pipeline.Command(kSavepoint);
    if (contained && !savepoint_sent) return ConnectionError(pg, url);

    std::vector<StoredValue> values;
    std::size_t sent = 0;
    std::optional<Status> refused;  // the values of run `sent` could not be bound
    while (failure.ok() && sent < runs && !refused) {
      const std::size_t first = sent;
      const std::size_t end = std::min(runs, sent + kRunsPerExchange);
      bool queued = true;
      sent = QueueRuns(pipeline, first, end, bind, values, refused, queued);
      // Only the exchange that holds the last run carries the release; a refused bind leaves
      // `sent` below `runs` and so keeps the savepoint. If a run fails on the server, the rest of
      // the pipeline up to the sync is skipped, the release included, so the savepoint is still
      // there to go back to.
      const bool release = contained && release_with_runs && sent == runs && queued;
      if (!queued || (release && !pipeline.Command(kReleaseSavepoint)) || !pipeline.Sync()) {
        failure = ConnectionError(pg, url);
        break;
      }

      if (savepoint_sent) {
        expect_success();
        savepoint_sent = false;
      }
      for (std::size_t run = first; run < sent && failure.ok(); ++run) {
        ResultHandle answer = pipeline.Next();
        const Result<std::int64_t> outcome = IsSuccess(answer.get())
                                                 ? Result<std::int64_t>(ChangedRows(answer.get()))
                                                 : ResultError(answer.get(), pg, url).WithStatement(sql_);
        Status judged = check(run, outcome);
        // The verdict of `check` comes first, but an Ok from it cannot excuse a run the server
        // rejected. After the first failure the remaining runs of the exchange are not judged.
        failure = !judged.ok() ? judged : outcome.status();
      }
      if (failure.ok() && refused) {
        // The run that could not be bound is judged like any other, after those before it, so
        // `check` sees the runs in order.
        Status judged = check(sent, *refused);
        failure = judged.ok() ? *refused : judged;
      }
      if (failure.ok() && release) expect_success();
      if (failure.ok() && !pipeline.NextSync()) failure = ConnectionError(pg, url);
    }
    // By now every run has been judged and accepted, so the savepoint is no longer needed. The
    // release takes one more exchange.
    if (failure.ok() && contained && !release_with_runs) {
      if (!pipeline.Command(kReleaseSavepoint) || !pipeline.Sync()) {
        failure = ConnectionError(pg, url);
      } else {
        expect_success();
        if (failure.ok() && !pipeline.NextSync()) failure = ConnectionError(pg, url);
      }
    }
  }
  // Stands outside the block on purpose: the pipeline object is gone by now, and libpq does not
  // allow ordinary synchronous commands while a connection is in pipeline mode.
  if (!failure.ok() && contained) connection_.UndoToSavepoint();
  return failure;
}

}  // namespace ys007
