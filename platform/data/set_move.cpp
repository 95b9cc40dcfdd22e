/*
 * Builds the SQL of a set move for one of two dialects, runs it through the caller's transaction
 * and returns three counts, or the undone flag when the move did not stand. MoveWhere picks the
 * shape by row address; UniqueOn and SharedValues only read, and answer questions about keys.
 * Table names, columns and conditions go into the move's text as given, so they must already be
 * valid SQL, while values travel as bound parameters in the order of their '?'. Nothing here
 * begins or commits a transaction.
 */
#include "platform/data/set_move.h"

#include <string>

#include "platform/data/row_set_definition.h"
#include "platform/data/server_statements.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

std::vector<StoredValue> Texts(const std::vector<std::string>& texts) {
  std::vector<StoredValue> values;
  for (const std::string& t : texts) values.push_back(StoredValue::Text(t));
  return values;
}

// Names "a" and "b" with prefix "r." give "r.a, r.b"; no names give an empty text.
std::string Joined(const std::vector<std::string>& names, std::string_view prefix = {}) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + std::string(prefix) + n;
  return list;
}

// The DELETE is the statement itself, so that the database's own count of
// the rows it deleted comes back with it: a RETURNING, which the count would
// need otherwise, makes it fetch every deleted row again, some 6% of the
// move's time. The selected rows and the copies are counted inside it and
// left in a setting of the transaction, read (and emptied, so that no later
// move reads these) by the next statement. The counts are asked for before
// the DELETE begins, so the copies are written first.
Result<SetMoveCounts> MoveByCtid(Transaction& sqlca, const SetMove& move) {
  // The CAST makes the subquery a single array value; ANY directly around a SELECT would compare
  // ctid with its rows instead. When no row is selected, array_agg yields NULL, the comparison is
  // never true, and nothing is copied or deleted.
  const std::string at = "ctid = ANY(CAST((SELECT ys007_set_addresses FROM ys007_set_keys) AS pg_catalog.tid[]))";
  // The condition appears once, so its values are bound once, and both halves work from the
  // addresses it found. concat never yields NULL, so the closing IS NOT NULL filters out no row:
  // it is there because PostgreSQL does not evaluate a SELECT in a WITH that nothing refers to,
  // and the counts would then never be stored.
  const std::string sql =
      "WITH ys007_set_keys AS MATERIALIZED (SELECT array_agg(ctid) AS ys007_set_addresses FROM " + move.from_table +
      " WHERE " + move.where + "), ys007_set_copied AS (INSERT INTO " + move.into_table + " (" +
      Joined(move.into_columns) + ") SELECT " + Joined(move.from_columns) + " FROM " + move.from_table + " WHERE " +
      at +
      " RETURNING 1), ys007_set_counted AS MATERIALIZED (SELECT set_config('ys007_set.counts', concat((SELECT "
      "coalesce(cardinality(ys007_set_addresses), 0) FROM ys007_set_keys), ' ', (SELECT count(*) FROM "
      "ys007_set_copied)), true) AS ys007_set_counts) DELETE FROM " + move.from_table + " WHERE " + at +
      " AND (SELECT ys007_set_counts FROM ys007_set_counted) IS NOT NULL";
  const std::string counted = "split_part(current_setting('ys007_set.counts', true), ' ', ";
  // A setting of '12 12' reads as 12 and 12. NULLIF turns an empty part into NULL, since casting
  // '' to bigint is an error.
  const std::string read = "SELECT CAST(NULLIF(" + counted + "1), '') AS bigint), CAST(NULLIF(" + counted +
                           "2), '') AS bigint), set_config('ys007_set.counts', '', true) AS ys007_set_counts";
  const std::vector<StoredValue> bound = StoredValues(move.bound);
  Result<std::optional<std::vector<std::int64_t>>> counts = MovedByOneStatement(
      sqlca,
      [&]() -> Result<std::vector<std::int64_t>> {
        Result<Statement*> moving = sqlca.Prepare(sql);
        if (!moving.ok()) return moving.status();
        Result<std::int64_t> deleted = (*moving)->Execute(bound);
        if (!deleted.ok()) return deleted.status().WithStatement(sql);
        // Has to run in the same transaction as the move, because the setting is local to it.
        Result<std::vector<std::int64_t>> found = IntegersOf(sqlca, read);
        if (!found.ok()) return found.status();
        // An empty vector fails the size test of the check below, so missing counts are treated as
        // a disagreement and not read out of range.
        if (found->size() < 2) return std::vector<std::int64_t>{};
        return std::vector<std::int64_t>{(*found)[0], *deleted, (*found)[1]};
      },
      [](const std::vector<std::int64_t>& c) { return c.size() == 3 && SetMoveCounts{c[0], c[1], c[2], false}.agree(); });
  if (!counts.ok()) return counts.status();
  if (!*counts) return SetMoveCounts{0, 0, 0, true};
  const std::vector<std::int64_t>& c = **counts;
  return SetMoveCounts{c[0], c[1], c[2], false};
}

// Both statements contain the condition once and take the same bound values. The copy must come
// first, as it reads the very rows the deletion removes.
Result<SetMoveCounts> MoveByRowid(Transaction& sqlca, const SetMove& move) {
  const std::vector<StoredValue> bound = StoredValues(move.bound);
  // Only plain column names take the alias; in front of an expression such as rtrim(code) it would
  // be a syntax error.
  const std::string copy = "INSERT INTO " + move.into_table + " (" + Joined(move.into_columns) + ") SELECT " +
                           Joined(move.from_columns, move.from_expressions ? "" : "ys007_set_row.") + " FROM " +
                           move.from_table +
                           " AS ys007_set_row WHERE " + move.where;
  const std::string deletion =
      "DELETE FROM " + move.from_table + " AS ys007_set_row NOT INDEXED WHERE " + move.where;
  SetMoveCounts counts;
  Result<MoveOutcome> outcome = UnderSavepoint(sqlca, [&]() -> Result<MoveOutcome> {
    Result<Statement*> inserting = sqlca.Prepare(copy);
    if (!inserting.ok()) return inserting.status();
    Result<std::int64_t> inserted = (*inserting)->Execute(bound);
    if (!inserted.ok()) return inserted.status();
    Result<Statement*> deleting = sqlca.Prepare(deletion);
    if (!deleting.ok()) return deleting.status();
    Result<std::int64_t> deleted = (*deleting)->Execute(bound);
    if (!deleted.ok()) return deleted.status();
    // With 10 rows copied and 9 deleted, the outcome is kUndone and the caller gets zero counts
    // with undone set.
    if (*inserted != *deleted) return MoveOutcome::kUndone;
    // With selected filled from deleted, agree() comes down to comparing copies with deletions.
    counts = SetMoveCounts{*deleted, *deleted, *inserted, false};
    return MoveOutcome::kStands;
  });
  if (!outcome.ok()) return outcome.status();
  if (*outcome == MoveOutcome::kUndone) return SetMoveCounts{0, 0, 0, true};
  return counts;
}

}  // namespace

// Must name the same addresses as the branches of MoveWhere, which answers others with
// InvalidArgument.
bool HasSetShape(std::string_view address) { return address == "ctid" || address == "rowid"; }

Result<SetMoveCounts> MoveWhere(Transaction& sqlca, std::string_view address, const SetMove& move) {
  if (address == "ctid") return MoveByCtid(sqlca, move);
  if (address == "rowid") return MoveByRowid(sqlca, move);
  return Status::InvalidArgument("no statements move rows addressed by " + std::string(address));
}

// A unique index on (a) is enough for columns a and b: rows that differ in a also differ in the
// pair. Names are compared in lower case on both sides, and the table is bound first, ahead of the
// columns.
Result<bool> UniqueOn(Transaction& sqlca, std::string_view address, std::string_view table,
                      const std::vector<std::string>& columns) {
  std::vector<std::string> bound{std::string(table)};
  std::string names;
  for (const std::string& c : columns) {
    bound.push_back(LowerCase(c));
    names += names.empty() ? "?" : ", ?";
  }
  // Returns before any SQL is built, since an empty list would leave "IN ()", which PostgreSQL
  // rejects.
  if (columns.empty()) return false;
  std::string sql;
  if (address == "ctid") {
    // The nested NOT EXISTS reads: no column of the index lies outside the list. to_regclass gives
    // NULL for an unknown table, so the count is 0 and the answer false.
    sql = "SELECT count(*) FROM pg_catalog.pg_index i WHERE i.indrelid = to_regclass(?) AND i.indisunique AND "
          "i.indpred IS NULL AND i.indexprs IS NULL AND NOT EXISTS (SELECT 1 FROM unnest(i.indkey) AS k(attnum) "
          "WHERE NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a WHERE a.attrelid = i.indrelid AND a.attnum = "
          "k.attnum AND lower(a.attname) IN (" + names + ")))";
  } else if (address == "rowid") {
    // A column declared INTEGER PRIMARY KEY, the table's only key column,
    // is the rowid itself: unique by definition, and listed by no index.
    std::string numbered;
    // The list and the table each occur twice in the text, so numbered parameters let one value
    // serve both places: two columns give "?2, ?3", after the table at ?1.
    for (std::size_t i = 0; i < columns.size(); ++i) numbered += (i ? ", ?" : "?") + std::to_string(i + 2);
    // The second term adds 1 or 0. A key of two columns fails count(*) = 1; with no key column the
    // sum is NULL, but 0 AND NULL is 0 in SQLite, so the total stays a number.
    sql = "SELECT (SELECT count(*) FROM pragma_index_list(?1) AS l WHERE l.\"unique\" = 1 AND l.partial = 0 AND "
          "NOT EXISTS (SELECT 1 FROM pragma_index_info(l.name) AS c WHERE c.name IS NULL OR lower(c.name) NOT IN (" +
          numbered + "))) + (SELECT count(*) = 1 AND sum(upper(t.type) = 'INTEGER' AND lower(t.name) IN (" +
          numbered + ")) = 1 FROM pragma_table_info(?1) AS t WHERE t.pk > 0)";
  } else {
    return false;
  }
  Result<std::vector<std::int64_t>> found = IntegersOf(sqlca, sql, Texts(bound));
  if (!found.ok()) return found.status();
  return !found->empty() && (*found)[0] > 0;
}

// Groups the selected rows by all the columns and keeps one group of two or more, giving a text
// like "a=1, b=2". GROUP BY puts NULLs together, so rows that share a NULL count as sharing it.
// `columns` must not be empty, or the SELECT list would be.
Result<std::string> SharedValues(Transaction& sqlca, std::string_view table, const std::vector<std::string>& columns,
                                 std::string_view where, const std::vector<BoundArgument>& bound) {
  const std::string list = Joined(columns);
  const std::string sql = "SELECT " + list + " FROM " + std::string(table) + " WHERE " + std::string(where) +
                          " GROUP BY " + list + " HAVING count(*) > 1 LIMIT 1";
  Result<Statement*> statement = sqlca.Prepare(sql);
  if (!statement.ok()) return statement.status();
  std::string shared;
  const std::vector<StoredValue> values = StoredValues(bound);
  // LIMIT 1 means the callback runs at most once; if it does not run, the text stays empty.
  Status read = (*statement)->Query(values, [&](SharedRow row) {
    for (std::size_t i = 0; i < row->size() && i < columns.size(); ++i) {
      shared += (shared.empty() ? "" : ", ") + columns[i] + "=" + StoredValueForMessage(row->at(i));
    }
  });
  if (!read.ok()) return read.WithStatement(sql);
  return shared;
}

}  // namespace ys007
