// The grouped reads of the PostgreSQL backend: QueryEach makes up to
// kRunsPerGroupedRead runs of a SELECT as one statement instead of one each
// (GroupedRead says which), and hands over exactly what the same runs' own
// Queries would have handed over, row for row and in the same order.
//
// What keeps a group's rows those of the runs alone:
// - each parameter's values are bound as one array cast to the very type the
//   server inferred for that parameter, and the SELECT's '?' become the
//   elements of the run's row of the arrays, so every comparison, cast and
//   index look-up is made on values of the types of the statement alone;
// - a run's rows are numbered (row_number() OVER ()) in the order the SELECT
//   gives them, which its ORDER BY decides where it has one, and the group's
//   rows are sorted by run and that number. Without an ORDER BY the order is
//   that of the SELECT's plan, as for the SELECT alone; it is the same where
//   both plans read alike (the archive's reads: a look-up by index, planned
//   for values not yet known, as a prepared statement's generic plan is);
// - the statement is taken only where its rows have the run, this SELECT's
//   columns of the same types, and the number, and only those two are
//   dropped, the rest read by the same readings (row_reader.h).
//
// And what keeps its failures theirs: a group runs, inside a transaction,
// under a savepoint of its own (ys007_read), and no row of it is handed over
// before the whole statement has succeeded. Any failure undoes it and sends
// its runs through the pipelined path run by run, which meets the failure on
// the run whose own Query meets it and leaves the transaction as that Query
// leaves it. A group's values that an array cannot carry (a blob, a NUL
// byte) take that path straight away. A group cancelled by an interruption
// is not made again: its failure is the cancelled statement's, on its first
// run, in the aborted transaction, as a Query cancelled there would leave it.
#include <libpq-fe.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/data/postgresql/numbered_placeholders.h"
#include "platform/data/postgresql/parameters.h"
#include "platform/data/postgresql/prepared_statement.h"
#include "platform/data/postgresql/row_reader.h"
#include "platform/data/postgresql/server_answer.h"
#include "platform/data/postgresql/text_codec.h"

namespace ys007 {

using postgresql::ArraysOfRuns;
using postgresql::ConnectionError;
using postgresql::IsSuccess;
using postgresql::Parameters;
using postgresql::Pipeline;
using postgresql::Reading;
using postgresql::ReadingOf;
using postgresql::ReadRow;
using postgresql::ResultError;
using postgresql::ResultHandle;

namespace {

constexpr const char* kReadSavepoint = "SAVEPOINT ys007_read";
constexpr const char* kReleaseReadSavepoint = "RELEASE SAVEPOINT ys007_read";
// A group of thousands of runs costs the planner enough to compile the
// statement (JIT), some 20 ms each time, more than the group's reading
// itself; the runs alone never cost that much. Off for the group only: the
// session's own setting is back for the statements after it (and a group
// undone takes the change back with it).
constexpr const char* kJitOff = "SET LOCAL jit = off";
constexpr const char* kJitAsBefore = "SET LOCAL jit = DEFAULT";
constexpr unsigned int kBigintOid = 20;  // of the run and the place, which the grouped rows carry first and last

// Whether any of `types` is an array's (or a domain over one's): the values
// of such a parameter would make an array of arrays, which unnest would
// flatten into their elements instead of giving one array per run.
Result<bool> AnyArrayType(Connection& connection, const std::vector<unsigned int>& types) {
  std::string oids = "{";
  for (unsigned int type : types) oids += (oids.size() > 1 ? "," : "") + std::to_string(type);
  oids += '}';
  Result<Statement*> ask = connection.Prepare(
      "SELECT count(*) FROM pg_catalog.pg_type WHERE oid = ANY(CAST(? AS oid[])) AND typcategory = 'A'");
  if (!ask.ok()) return ask.status();
  bool any = true;
  const StoredValue listed[] = {StoredValue::Text(oids)};
  Status read = (*ask)->Query(listed, [&any](SharedRow row) {
    any = row->at(0).kind() != StoredValue::Kind::kInteger || row->at(0).integer() != 0;
  });
  if (!read.ok()) return read;
  return any;
}

}  // namespace

Result<PostgresqlConnection::PreparedStatement*> PostgresqlConnection::PreparedStatement::GroupedRead() {
  using Grouped = PreparedStatement*;
  if (grouped_read_sql_) {
    if (grouped_read_sql_->empty()) return Grouped{nullptr};
    Result<Statement*> made = connection_.Prepare(*grouped_read_sql_);
    if (!made.ok()) return made.status();
    return static_cast<Grouped>(*made);
  }
  grouped_read_sql_ = std::string();  // none, unless it is made below
  if (parameters_ == 0 || columns_.empty()) return Grouped{nullptr};
  Result<bool> arrays_of_arrays = AnyArrayType(connection_, parameter_types_);
  if (!arrays_of_arrays.ok()) return arrays_of_arrays.status();
  if (*arrays_of_arrays) return Grouped{nullptr};

  std::string arrays, names;
  for (std::size_t i = 0; i < parameter_types_.size(); ++i) {
    Result<std::string> type = connection_.TypeName(parameter_types_[i]);
    if (!type.ok()) return type.status();
    arrays += (i > 0 ? ", CAST(? AS " : "CAST(? AS ") + *type + "[])";
    names += "p" + std::to_string(i + 1) + ", ";
  }
  // The SELECT's own text, scanned as its '?' were numbered; the line break
  // ends a comment it may end with.
  const std::string one = NumberPlaceholders(sql_, "ys007_group.p").sql;
  std::string sql = "SELECT ys007_group.run, ys007_read.* FROM unnest(" + arrays + ") WITH ORDINALITY AS ys007_group(" +
                    names + "run) CROSS JOIN LATERAL (SELECT ys007_one.*, row_number() OVER () AS ys007_place FROM (" +
                    one + "\n) AS ys007_one) AS ys007_read ORDER BY ys007_group.run, ys007_read.ys007_place";
  Result<Statement*> made = connection_.Prepare(sql);
  // A text the server would not make (a '?' where no column may stand, such
  // as in a LIMIT) leaves the runs to go run by run.
  if (!made.ok()) return Grouped{nullptr};
  auto* grouped = static_cast<Grouped>(*made);
  std::vector<unsigned int> expected{kBigintOid};
  expected.insert(expected.end(), column_types_.begin(), column_types_.end());
  expected.push_back(kBigintOid);
  if (grouped->column_types_ != expected || grouped->parameters_ != parameters_) return Grouped{nullptr};
  grouped_read_sql_ = std::move(sql);
  return grouped;
}

Status PostgresqlConnection::PreparedStatement::ReadGroup(PreparedStatement& grouped, std::size_t first,
                                                          std::size_t end, const BindRun& bind, const RowOfRun& on_row,
                                                          std::size_t& read) {
  read = first;
  std::optional<std::vector<std::string>> arrays =
      ArraysOfRuns(static_cast<std::size_t>(parameters_), first, end, bind);
  if (!arrays) return ReadRunByRun(first, end, bind, on_row, read);
  std::vector<StoredValue> bound;
  for (const std::string& a : *arrays) bound.push_back(StoredValue::Text(a));
  Parameters arguments;
  if (Status set = arguments.Set(bound); !set.ok()) return ReadRunByRun(first, end, bind, on_row, read);

  PGconn* const pg = connection_.connection_.get();
  const RedactedUrl& url = connection_.url_;
  const bool contained = PQtransactionStatus(pg) == PQTRANS_INTRANS;
  Status failure;
  ResultHandle rows;
  {
    Pipeline pipeline(pg);
    if (!pipeline.entered()) return ConnectionError(pg, url);
    if ((contained && !pipeline.Command(kReadSavepoint)) || !pipeline.Command(kJitOff) ||
        !pipeline.Run(grouped.name_, arguments.count(), arguments.values(), arguments.lengths(), arguments.formats()) ||
        !pipeline.Command(kJitAsBefore) || (contained && !pipeline.Command(kReleaseReadSavepoint)) ||
        !pipeline.Sync()) {
      return ConnectionError(pg, url);
    }
    const auto expect_success = [&] {
      if (!failure.ok()) return;
      ResultHandle answer = pipeline.Next();
      if (!IsSuccess(answer.get())) failure = ResultError(answer.get(), pg, url);
    };
    if (contained) expect_success();
    expect_success();  // jit off
    if (failure.ok()) {
      rows = pipeline.Next();
      if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) failure = ResultError(rows.get(), pg, url).WithStatement(sql_);
    }
    expect_success();  // jit as before
    if (contained) expect_success();
    if (failure.ok() && !pipeline.NextSync()) failure = ConnectionError(pg, url);
  }
  if (!failure.ok()) {
    if (connection_.Interrupted()) return failure;
    if (contained) {
      // An undo that fails too follows from the group's failure, which is what tells the cause.
      if (Status s = connection_.Run("ROLLBACK TO SAVEPOINT ys007_read; RELEASE SAVEPOINT ys007_read"); !s.ok()) {
        return failure;
      }
    }
    return ReadRunByRun(first, end, bind, on_row, read);
  }

  // Every row's run, checked before any row is handed over.
  const int count = PQntuples(rows.get());
  std::vector<std::size_t> run_of(static_cast<std::size_t>(count));
  bool in_order = PQnfields(rows.get()) == static_cast<int>(column_types_.size()) + 2;
  for (int r = 0; r < count && in_order; ++r) {
    const char* text = PQgetvalue(rows.get(), r, 0);
    const char* text_end = text + PQgetlength(rows.get(), r, 0);
    std::int64_t n = 0;
    const auto [stop, error] = std::from_chars(text, text_end, n);
    const std::size_t run = first + static_cast<std::size_t>(n) - 1;
    in_order = error == std::errc() && stop == text_end && n >= 1 && run < end && (r == 0 || run >= run_of[r - 1]);
    run_of[static_cast<std::size_t>(r)] = run;
  }
  // Never seen; the SELECT changed nothing, so its runs can simply go again one by one.
  if (!in_order) return ReadRunByRun(first, end, bind, on_row, read);
  std::vector<Reading> readings;
  for (std::size_t c = 1; c <= column_types_.size(); ++c) {
    readings.push_back(ReadingOf(PQftype(rows.get(), static_cast<int>(c))));
  }
  Row::Builder builder;
  builder.SpreadAs(row_spread());
  for (int r = 0; r < count; ++r) {
    Result<SharedRow> made = ReadRow(rows.get(), r, readings, builder, 1);
    if (!made.ok()) {
      read = run_of[static_cast<std::size_t>(r)];
      return made.status();
    }
    on_row(run_of[static_cast<std::size_t>(r)], std::move(made).value());
  }
  read = end;
  return Status::Ok();
}

}  // namespace ys007
