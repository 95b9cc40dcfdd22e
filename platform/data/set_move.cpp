#include "platform/data/set_move.h"

#include <functional>
#include <optional>
#include <string>

#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

std::vector<StoredValue> Texts(const std::vector<std::string>& texts) {
  std::vector<StoredValue> values;
  for (const std::string& t : texts) values.push_back(StoredValue::Text(t));
  return values;
}

std::string Joined(const std::vector<std::string>& names, std::string_view prefix = {}) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + std::string(prefix) + n;
  return list;
}

// Runs `sql` and hands back the integers of its one row.
Result<std::vector<std::int64_t>> Integers(Transaction& sqlca, const std::string& sql,
                                           const std::vector<StoredValue>& bound) {
  Result<Statement*> statement = sqlca.Prepare(sql);
  if (!statement.ok()) return statement.status();
  std::vector<std::int64_t> integers;
  // A look-up, not a row of the step's tables: the observer is not told of it.
  Status read = (*statement)->Query(bound, [&integers](SharedRow row) {
    integers.clear();
    for (std::size_t i = 0; i < row->size(); ++i) {
      integers.push_back(row->at(i).kind() == StoredValue::Kind::kInteger ? row->at(i).integer() : -1);
    }
  });
  if (!read.ok()) return read.WithStatement(sql);
  return integers;
}

// A statement run on the connection as it is, outside the transaction's
// bookkeeping: the savepoint of a move, which must be rolled back to before
// the transaction takes a failure for its end.
Status Direct(Transaction& sqlca, const std::string& sql, const std::function<void(SharedRow)>& on_row = {}) {
  Result<Statement*> statement = sqlca.Prepare(sql);
  if (!statement.ok()) return statement.status();
  return (*statement)->Query({}, on_row ? on_row : [](SharedRow) {});
}

// Runs `body` under a savepoint of its own: counts that agree stand; a
// failure or counts that differ are undone whole (the settings made under
// the savepoint with them), and the rows take the row path, which meets what
// the statements met (a key the history holds already, a trigger that drops
// a copy, a row another connection holds) with the row that meets it, as it
// always did. A failure only where the undo fails too: the transaction
// cannot go on, and the first failure tells the cause.
using Body = std::function<Result<std::optional<SetMoveCounts>>()>;
Result<SetMoveCounts> UnderSavepoint(Transaction& sqlca, const Body& body) {
  const SetMoveCounts undone{0, 0, 0, true};
  if (!Direct(sqlca, "SAVEPOINT ys007_set_move").ok()) return undone;
  Result<std::optional<SetMoveCounts>> counts = body();
  if (counts.ok() && *counts && Direct(sqlca, "RELEASE SAVEPOINT ys007_set_move").ok()) return **counts;
  for (const char* command : {"ROLLBACK TO SAVEPOINT ys007_set_move", "RELEASE SAVEPOINT ys007_set_move"}) {
    if (Status s = Direct(sqlca, command); !s.ok()) return counts.ok() ? s : counts.status();
  }
  return undone;
}

Result<SetMoveCounts> MoveByCtid(Transaction& sqlca, const SetMove& move) {
  const std::string at = "ctid = ANY(CAST((SELECT ys007_set_addresses FROM ys007_set_keys) AS pg_catalog.tid[]))";
  const std::string sql =
      "WITH ys007_set_keys AS MATERIALIZED (SELECT array_agg(ctid) AS ys007_set_addresses FROM " + move.from_table +
      " WHERE " + move.where + "), ys007_set_deleted AS (DELETE FROM " + move.from_table + " WHERE " + at +
      " RETURNING 1), ys007_set_copied AS (INSERT INTO " + move.into_table + " (" + Joined(move.into_columns) +
      ") SELECT " + Joined(move.from_columns) + " FROM " + move.from_table + " WHERE " + at +
      " RETURNING 1) SELECT (SELECT coalesce(cardinality(ys007_set_addresses), 0) FROM ys007_set_keys), (SELECT "
      "count(*) FROM ys007_set_deleted), (SELECT count(*) FROM ys007_set_copied)";
  return UnderSavepoint(sqlca, [&]() -> Result<std::optional<SetMoveCounts>> {
    // Once the move stands they hold to the end of the transaction, for the
    // run's later statements too.
    for (const char* setting : {"SELECT set_config('jit', 'off', true) AS ys007_set_plan",
                                "SELECT set_config('work_mem', '256MB', true) AS ys007_set_plan"}) {
      if (Status s = Direct(sqlca, setting); !s.ok()) return s;
    }
    std::string lock_timeout;
    Status read = Direct(sqlca, "SELECT current_setting('lock_timeout') AS ys007_set_timeout",
                         [&lock_timeout](SharedRow row) { lock_timeout = std::string(row->at(0).bytes()); });
    if (!read.ok()) return read;
    // A row or table another connection holds makes the statement give way
    // at once; the row path then waits for it as long as it always did.
    if (Status s = Direct(sqlca, "SELECT set_config('lock_timeout', '1ms', true) AS ys007_set_timeout"); !s.ok()) {
      return s;
    }
    Result<Statement*> statement = sqlca.Prepare(sql);
    if (!statement.ok()) return statement.status();
    std::vector<std::int64_t> counts;
    const std::vector<StoredValue> bound = StoredValues(move.bound);
    Status moved = (*statement)->Query(bound, [&counts](SharedRow row) {
      for (std::size_t i = 0; i < row->size(); ++i) {
        counts.push_back(row->at(i).kind() == StoredValue::Kind::kInteger ? row->at(i).integer() : -1);
      }
    });
    if (!moved.ok()) return moved;
    if (counts.size() != 3 || counts[1] != counts[0] || counts[2] != counts[0]) return std::optional<SetMoveCounts>{};
    Result<Statement*> restore = sqlca.Prepare("SELECT set_config('lock_timeout', ?, true) AS ys007_set_timeout");
    if (!restore.ok()) return restore.status();
    const StoredValue previous[] = {StoredValue::Text(lock_timeout)};
    if (Status s = (*restore)->Query(previous, [](SharedRow) {}); !s.ok()) return s;
    return std::optional<SetMoveCounts>{SetMoveCounts{counts[0], counts[1], counts[2], false}};
  });
}

Result<SetMoveCounts> MoveByRowid(Transaction& sqlca, const SetMove& move) {
  const std::vector<StoredValue> bound = StoredValues(move.bound);
  const std::string copy = "INSERT INTO " + move.into_table + " (" + Joined(move.into_columns) + ") SELECT " +
                           Joined(move.from_columns, "ys007_set_row.") + " FROM " + move.from_table +
                           " AS ys007_set_row WHERE " + move.where;
  const std::string deletion =
      "DELETE FROM " + move.from_table + " AS ys007_set_row NOT INDEXED WHERE " + move.where;
  return UnderSavepoint(sqlca, [&]() -> Result<std::optional<SetMoveCounts>> {
    Result<Statement*> inserting = sqlca.Prepare(copy);
    if (!inserting.ok()) return inserting.status();
    Result<std::int64_t> inserted = (*inserting)->Execute(bound);
    if (!inserted.ok()) return inserted.status();
    Result<Statement*> deleting = sqlca.Prepare(deletion);
    if (!deleting.ok()) return deleting.status();
    Result<std::int64_t> deleted = (*deleting)->Execute(bound);
    if (!deleted.ok()) return deleted.status();
    if (*inserted != *deleted) return std::optional<SetMoveCounts>{};
    return std::optional<SetMoveCounts>{SetMoveCounts{*deleted, *deleted, *inserted, false}};
  });
}

}  // namespace

bool HasSetShape(std::string_view address) { return address == "ctid" || address == "rowid"; }

Result<SetMoveCounts> MoveWhere(Transaction& sqlca, std::string_view address, const SetMove& move) {
  if (address == "ctid") return MoveByCtid(sqlca, move);
  if (address == "rowid") return MoveByRowid(sqlca, move);
  return Status::InvalidArgument("no statements move rows addressed by " + std::string(address));
}

Result<bool> UniqueOn(Transaction& sqlca, std::string_view address, std::string_view table,
                      const std::vector<std::string>& columns) {
  std::vector<std::string> bound{std::string(table)};
  std::string names;
  for (const std::string& c : columns) {
    std::string lower = c;
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    bound.push_back(lower);
    names += names.empty() ? "?" : ", ?";
  }
  if (columns.empty()) return false;
  std::string sql;
  if (address == "ctid") {
    sql = "SELECT count(*) FROM pg_catalog.pg_index i WHERE i.indrelid = to_regclass(?) AND i.indisunique AND "
          "i.indpred IS NULL AND i.indexprs IS NULL AND NOT EXISTS (SELECT 1 FROM unnest(i.indkey) AS k(attnum) "
          "WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a WHERE a.attrelid = i.indrelid AND a.attnum = "
          "k.attnum AND lower(a.attname) IN (" + names + ")))";
  } else if (address == "rowid") {
    sql = "SELECT count(*) FROM pragma_index_list(?) AS l WHERE l.\"unique\" = 1 AND l.partial = 0 AND NOT EXISTS "
          "(SELECT 1 FROM pragma_index_info(l.name) AS c WHERE c.name IS NULL OR lower(c.name) NOT IN (" + names +
          "))";
  } else {
    return false;
  }
  Result<std::vector<std::int64_t>> found = Integers(sqlca, sql, Texts(bound));
  if (!found.ok()) return found.status();
  return !found->empty() && (*found)[0] > 0;
}

Result<std::string> SharedValues(Transaction& sqlca, std::string_view table, const std::vector<std::string>& columns,
                                 std::string_view where, const std::vector<BoundArgument>& bound) {
  const std::string list = Joined(columns);
  const std::string sql = "SELECT " + list + " FROM " + std::string(table) + " WHERE " + std::string(where) +
                          " GROUP BY " + list + " HAVING count(*) > 1 LIMIT 1";
  Result<Statement*> statement = sqlca.Prepare(sql);
  if (!statement.ok()) return statement.status();
  std::string shared;
  const std::vector<StoredValue> values = StoredValues(bound);
  Status read = (*statement)->Query(values, [&](SharedRow row) {
    for (std::size_t i = 0; i < row->size() && i < columns.size(); ++i) {
      shared += (shared.empty() ? "" : ", ") + columns[i] + "=" + StoredValueForMessage(row->at(i));
    }
  });
  if (!read.ok()) return read.WithStatement(sql);
  return shared;
}

}  // namespace ys007
