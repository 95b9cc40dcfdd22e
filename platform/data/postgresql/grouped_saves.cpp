// The grouped saves of the PostgreSQL backend: ExecuteRowWork, inside a
// transaction, does the rows of a save many at a time instead of one
// statement each, and its outcome is that of the same runs one by one.
//
//   work     a group is                                  rows per group
//   INSERT   one COPY FROM STDIN of the rows in text     kRowsPerCopy
//            form, into a plain table without rules
//            only (COPY applies no rule)
//   DELETE   one DELETE over arrays of the keys, each    kRowsPerGroup
//            key looked up by index (hash and merge
//            joins off for the rest of the transaction
//            once a group stands)
//
// Each group runs under a savepoint of its own (ys007_group). It stands only
// when it did exactly one row per run; anything else (a failure, another
// count, a value the group's text form cannot carry) undoes it and sends its
// runs through ExecuteBatch one by one, so every failure reported is the one
// a run alone would have met, on the same run.
#include <libpq-fe.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/postgresql/prepared_statement.h"
#include "platform/data/postgresql/server_answer.h"
#include "platform/data/postgresql/text_codec.h"

namespace ys007 {

using postgresql::AppendCopyField;
using postgresql::ArraysOfRuns;
using postgresql::ChangedRows;
using postgresql::ConnectionError;
using postgresql::IsLockTimeout;
using postgresql::ResultError;
using postgresql::ResultHandle;

Status PostgresqlConnection::PreparedStatement::ExecuteRowWork(const RowWork& work, std::size_t runs,
                                                               const BindRun& bind, const CheckRun& given_check) {
  // Whichever way the rows go, a copy that its history table numbered with
  // an id one of its rows holds is told as that, not as the row's own key.
  const CheckRun explained = [&](std::size_t run, const Result<std::int64_t>& changed) {
    if (changed.ok()) return given_check(run, changed);
    return given_check(run, postgresql::ExplainGeneratedKeyTaken(changed.status(), work.table, work.columns));
  };
  const CheckRun& check = work.kind == RowWork::Kind::kInsert ? explained : given_check;
  // The rows of a move group that gave up waiting for a lock come here: the
  // one that meets the lock fails at once, naming its row, instead of
  // waiting the whole timeout a second time.
  if (runs > 0 && connection_.WaitedForLockMoving(work.table)) return OneByOne(0, runs, bind, check, true);
  if (runs < 2 || PQtransactionStatus(connection_.connection_.get()) != PQTRANS_INTRANS) {
    return ExecuteBatch(runs, bind, check);
  }
  if (work.kind == RowWork::Kind::kInsert) {
    Result<bool> copies = connection_.TakesCopy(work.table);
    if (!copies.ok()) return copies.status();
    if (!*copies) return ExecuteBatch(runs, bind, check);
    for (std::size_t first = 0; first < runs; first += PostgresqlConnection::kRowsPerCopy) {
      const std::size_t end = std::min(runs, first + PostgresqlConnection::kRowsPerCopy);
      if (Status s = RunCopy(work, first, end, bind, check); !s.ok()) return s;
    }
    return Status::Ok();
  }
  Result<Statement*> group = GroupStatement(work);
  // A statement the server would not make is no reason to fail: the runs go
  // one by one. A failure that ended the transaction (a lost session) is,
  // and it is what tells the cause.
  if (!group.ok()) return connection_.InTransaction() ? ExecuteBatch(runs, bind, check) : group.status();
  for (std::size_t first = 0; first < runs; first += PostgresqlConnection::kRowsPerGroup) {
    const std::size_t end = std::min(runs, first + PostgresqlConnection::kRowsPerGroup);
    if (Status s = RunGroup(**group, first, end, bind, check); !s.ok()) return s;
  }
  return Status::Ok();
}

Result<Statement*> PostgresqlConnection::PreparedStatement::GroupStatement(const RowWork& work) {
  if (Status fresh = Refresh(); !fresh.ok()) return fresh;
  if (group_sql_) return connection_.Prepare(*group_sql_);
  if (parameter_types_.size() != work.columns.size()) {
    return Status::InvalidArgument("the work's columns do not match the statement's values");
  }
  std::string arrays;
  for (std::size_t i = 0; i < parameter_types_.size(); ++i) {
    Result<std::string> type = connection_.TypeName(parameter_types_[i]);
    if (!type.ok()) return type.status();
    arrays += (i > 0 ? ", CAST(? AS " : "CAST(? AS ") + *type + "[])";
  }
  std::string names, matches;
  for (std::size_t i = 0; i < work.columns.size(); ++i) {
    const std::string v = "v" + std::to_string(i + 1);
    names += v + ", ";
    matches += (i > 0 ? " AND ys007_row." : "ys007_row.") + work.columns[i] + " = ys007_group." + v;
  }
  std::string sql = "DELETE FROM " + work.table + " AS ys007_row USING unnest(" + arrays +
                    ") WITH ORDINALITY AS ys007_group(" + names + "run) WHERE " + matches +
                    " RETURNING ys007_group.run";
  Result<Statement*> group = connection_.Prepare(sql);
  if (group.ok()) group_sql_ = std::move(sql);
  return group;
}

Status PostgresqlConnection::PreparedStatement::RunGroup(Statement& group, std::size_t first, std::size_t end,
                                                         const BindRun& bind, const CheckRun& check) {
  const std::size_t count = end - first;
  const std::optional<std::vector<std::string>> arrays =
      ArraysOfRuns(static_cast<std::size_t>(parameters_), first, end, bind);
  bool waited_for_lock = false;
  if (arrays) {
    std::vector<StoredValue> bound;
    for (const std::string& a : *arrays) bound.push_back(StoredValue::Text(a));
    // The only plan that stays fast whatever the table's statistics: the
    // keys of the group drive, each looked up through an index on all the key
    // columns. Without statistics (a table loaded and never analysed) the
    // planner may instead merge or hash the group with a walk over another
    // index, such as one on (cgsh, ckjn), reading every row of the company's
    // years for each group. Set after the savepoint, so that a group undone
    // takes them back with it; the other statements of a run read one table
    // each and make no join for them to matter.
    if (Status s = connection_.Run("SAVEPOINT ys007_group; SET LOCAL enable_hashjoin = off; "
                                   "SET LOCAL enable_mergejoin = off");
        !s.ok()) {
      return s;
    }
    std::vector<int> removed(count, 0);
    bool stray = false;
    const Status read = group.Query(bound, [&](SharedRow row) {
      const StoredValue n = row->at(0);
      if (n.kind() == StoredValue::Kind::kInteger && n.integer() >= 1 && n.integer() <= static_cast<std::int64_t>(count)) {
        ++removed[static_cast<std::size_t>(n.integer() - 1)];
      } else {
        stray = true;
      }
    });
    if (read.ok() && !stray && std::all_of(removed.begin(), removed.end(), [](int r) { return r == 1; })) {
      if (Status s = connection_.Run("RELEASE SAVEPOINT ys007_group"); !s.ok()) return s;
      for (std::size_t run = first; run < end; ++run) {
        if (Status judged = check(run, std::int64_t{1}); !judged.ok()) return judged;
      }
      return Status::Ok();
    }
    waited_for_lock = IsLockTimeout(read);
    // An undo that fails too follows from the group's failure, which is what tells the cause.
    if (Status s = connection_.Run("ROLLBACK TO SAVEPOINT ys007_group; RELEASE SAVEPOINT ys007_group"); !s.ok()) {
      return read.ok() ? s : read;
    }
  }
  return OneByOne(first, end, bind, check, waited_for_lock);
}

Status PostgresqlConnection::PreparedStatement::RunCopy(const RowWork& work, std::size_t first, std::size_t end,
                                                        const BindRun& bind, const CheckRun& check) {
  if (!copy_sql_) {
    std::string names;
    for (std::size_t i = 0; i < work.columns.size(); ++i) names += (i > 0 ? ", " : "") + work.columns[i];
    copy_sql_ = "COPY " + work.table + " (" + names + ") FROM STDIN";
  }
  std::string data;
  data.reserve((end - first) * 16 * work.columns.size());
  bool carried = true;
  std::vector<StoredValue> values;
  for (std::size_t run = first; run < end && carried; ++run) {
    values.clear();
    bind(run, values);
    carried = values.size() == work.columns.size();
    for (std::size_t c = 0; c < values.size() && carried; ++c) carried = AppendCopyField(data, values[c], c == 0);
    data += '\n';
  }
  bool waited_for_lock = false;
  if (carried) {
    if (Status s = connection_.Run("SAVEPOINT ys007_group"); !s.ok()) return s;
    const Result<std::int64_t> added = connection_.CopyIn(*copy_sql_, data);
    if (added.ok() && *added == static_cast<std::int64_t>(end - first)) {
      if (Status s = connection_.Run("RELEASE SAVEPOINT ys007_group"); !s.ok()) return s;
      for (std::size_t run = first; run < end; ++run) {
        if (Status judged = check(run, std::int64_t{1}); !judged.ok()) return judged;
      }
      return Status::Ok();
    }
    waited_for_lock = !added.ok() && IsLockTimeout(added.status());
    if (Status s = connection_.Run("ROLLBACK TO SAVEPOINT ys007_group; RELEASE SAVEPOINT ys007_group"); !s.ok()) {
      return added.ok() ? s : added.status();
    }
  }
  return OneByOne(first, end, bind, check, waited_for_lock);
}

Status PostgresqlConnection::PreparedStatement::OneByOne(std::size_t first, std::size_t end, const BindRun& bind,
                                                         const CheckRun& check, bool waited_for_lock) {
  // A group that an interruption cancelled is not made again: its rows would wait for the same lock.
  if (connection_.Interrupted()) return Status::Interrupted("interrupted: the statement was cancelled");
  // The smallest wait the server knows; 0 would wait for ever.
  if (waited_for_lock) {
    if (Status s = connection_.Run("SET LOCAL lock_timeout = 1"); !s.ok()) return s;
  }
  Status s = Exchange(
      end - first, [&](std::size_t run, std::vector<StoredValue>& v) { bind(first + run, v); },
      [&](std::size_t run, const Result<std::int64_t>& changed) { return check(first + run, changed); }, false);
  if (waited_for_lock && connection_.InTransaction()) {
    if (Status reset = connection_.Run("SET LOCAL lock_timeout = " + std::to_string(connection_.lock_timeout_ms_));
        !reset.ok() && s.ok()) {
      return reset;
    }
  }
  return s;
}

Result<std::string> PostgresqlConnection::TypeName(unsigned int oid) {
  if (auto found = type_names_.find(oid); found != type_names_.end()) return found->second;
  Result<Statement*> lookup = Prepare(
      "SELECT quote_ident(n.nspname) || '.' || quote_ident(t.typname) FROM pg_type t JOIN pg_namespace n ON n.oid = "
      "t.typnamespace WHERE t.oid = CAST(? AS oid)");
  if (!lookup.ok()) return lookup.status();
  std::optional<std::string> name;
  const StoredValue key[] = {StoredValue::Integer(oid)};
  Status read = (*lookup)->Query(key, [&name](SharedRow row) {
    if (row->at(0).kind() == StoredValue::Kind::kText) name = std::string(row->at(0).bytes());
  });
  if (!read.ok()) return read;
  if (!name) return Status::NotFound("the server has no type " + std::to_string(oid));
  type_names_.emplace(oid, *name);
  return *name;
}

Result<bool> PostgresqlConnection::TakesCopy(const std::string& table) {
  if (copy_targets_in_ != transactions_) {
    copy_targets_.clear();
    copy_targets_in_ = transactions_;
  }
  if (auto found = copy_targets_.find(table); found != copy_targets_.end()) return found->second;
  // to_regclass finds the table as the INSERT's text names it, and gives null
  // (no row passes) for a name that is not a table's.
  Result<Statement*> ask = Prepare(
      "SELECT count(*) FROM pg_catalog.pg_class WHERE oid = to_regclass(?) AND relkind IN ('r', 'p') AND NOT "
      "relhasrules");
  if (!ask.ok()) return ask.status();
  bool plain = false;
  const StoredValue name[] = {StoredValue::Text(table)};
  Status read = (*ask)->Query(name, [&plain](SharedRow row) {
    plain = row->at(0).kind() == StoredValue::Kind::kInteger && row->at(0).integer() == 1;
  });
  if (!read.ok()) return read;
  copy_targets_.emplace(table, plain);
  return plain;
}

Result<std::int64_t> PostgresqlConnection::CopyIn(const std::string& copy, std::string_view data) {
  PGconn* const pg = connection_.get();
  ResultHandle started(PQexec(pg, copy.c_str()));
  if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
    Status failure = ResultError(started.get(), pg, url_);
    while (ResultHandle rest{PQgetResult(pg)}) {
    }
    return failure;
  }
  bool sent = true;
  for (std::size_t at = 0; at < data.size() && sent;) {
    const std::size_t piece = std::min<std::size_t>(data.size() - at, 1 << 20);
    sent = PQputCopyData(pg, data.data() + at, static_cast<int>(piece)) == 1;
    at += piece;
  }
  if (PQputCopyEnd(pg, sent ? nullptr : "the data could not be sent") != 1) return ConnectionError(pg, url_);
  Result<std::int64_t> added = Status::DatabaseError("the server did not answer the COPY");
  while (ResultHandle result{PQgetResult(pg)}) {
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
      added = ChangedRows(result.get());
    } else {
      added = ResultError(result.get(), pg, url_);
    }
  }
  if (!sent && added.ok()) return ConnectionError(pg, url_);
  return added;
}

}  // namespace ys007
