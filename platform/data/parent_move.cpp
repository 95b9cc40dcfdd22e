/*
 * Moves a set of parent rows, and the dependant rows that carry their keys, into other tables by
 * statements that run inside the database. MoveParents chooses the path by the kind of row
 * address: one large WITH statement for ctid, or a series of statements over temporary tables,
 * under a savepoint, for rowid. Both paths number the parents in reading order, derive the keys
 * from those that move, find the dependants by key, then copy and delete by address. Each step is
 * counted, and a move whose counts do not agree is reported as undone, with no counts.
 */
#include "platform/data/parent_move.h"

#include <string>
#include <utility>

#include "platform/data/server_statements.h"

namespace ys007 {
namespace {

// The qualifier goes before each name: a and b with "t." give "t.a, t.b". No names give an empty
// string.
std::string Listed(const std::vector<std::string>& names, const std::string& qualifier = {}) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + qualifier + n;
  return list;
}

std::string Parenthesised(const std::string& condition) { return "(" + condition + ")"; }

// The key without its trailing blanks, as a read compares it.
std::string TrimmedKey(const std::string& column) { return "rtrim(CAST(" + column + " AS TEXT), ' ')"; }

// A dependant row carries the key `key` (the parents', trimmed) as its read
// finds it: trailing blanks aside, and with no more of them than a char value
// of the column's length holds after the key (none beyond it). On
// PostgreSQL as its read has it, between the key and the key with those
// blanks; the statement is planned without nested loops (HashedJoins), so
// the join is hashed on the rtrim() equality and the range checked on the
// pairs it finds: planned by the estimates, which take the company's rows
// and the parents' keys for a few, it became a nested loop that scanned
// the dependants once for every key where the tables had been analysed.
std::string CarriesKey(const DependantMove& d, const std::string& key, bool ranged) {
  // key_length goes into the text as a number, so only the conditions' own values need binding.
  const std::string column = d.rows.from_table + "." + d.rows.key_column;
  const std::string length = std::to_string(d.key_length);
  if (ranged) {
    // With length 5 and key 'AB' the range runs from 'AB' to 'AB' and three blanks. For a key
    // longer than the length, greatest() keeps the count of blanks at 0, so the range is the key
    // alone.
    return column + " >= " + key + " AND " + column + " <= " + key + " || repeat(' ', greatest(0, " + length +
           " - length(" + key + "))) AND " + TrimmedKey(column) + " = " + key;
  }
  // With length 5 and key 'AB', a value of 'AB' and three blanks matches, and one with four blanks
  // does not, being 6 long. The equality lets a key longer than the length still match, but only
  // without trailing blanks.
  return TrimmedKey(column) + " = " + key + " AND (CAST(" + column + " AS TEXT) = " + key + " OR length(" + column +
         ") <= " + length + ")";
}

void Append(std::vector<StoredValue>& values, const std::vector<BoundArgument>& bound) {
  for (StoredValue& v : StoredValues(bound)) values.push_back(std::move(v));
}

// One set that does not agree condemns the whole move. The number read is not compared, because
// rows read but rejected by the moves condition stay where they are.
bool AllAgree(const ParentMoveCounts& counts) {
  if (!counts.parents.agree()) return false;
  for (const SetMoveCounts& c : counts.dependants) {
    if (!c.agree()) return false;
  }
  return true;
}

// An undone move returns fresh counts with only the undone flag set, so that numbers gathered
// before the undoing are not taken for rows moved.
Result<ParentMoveCounts> Settled(const Result<MoveOutcome>& outcome, ParentMoveCounts counts) {
  if (!outcome.ok()) return outcome.status();
  if (*outcome == MoveOutcome::kUndone) {
    ParentMoveCounts undone;
    undone.undone = true;
    return undone;
  }
  return counts;
}

// The terms of an ORDER BY list of columns, each as written.
std::vector<std::string> OrderTerms(const std::string& order) {
  // The text is cut at each comma, and CtidStatement writes an alias after each term. The terms
  // must therefore be plain columns: no commas inside an expression and no direction such as DESC.
  std::vector<std::string> terms;
  // Without a further comma the last term ends at the end of the text, and from then passes
  // order.size(), which ends the loop.
  for (std::size_t from = 0; from <= order.size();) {
    std::size_t to = order.find(',', from);
    if (to == std::string::npos) to = order.size();
    std::string term = order.substr(from, to - from);
    // A term of blanks alone becomes empty here; the next erase then starts at npos + 1, which is
    // 0, and the term is skipped.
    term.erase(0, term.find_first_not_of(' '));
    term.erase(term.find_last_not_of(' ') + 1);
    if (!term.empty()) terms.push_back(std::move(term));
    from = to + 1;
  }
  return terms;
}

// Builds the whole move as one PostgreSQL statement. Its parts all see the tables as they were
// when it started, so the deletions hide no row from the copies, and the inserting and deleting
// parts run to completion whatever the final SELECT reads. RETURNING 1 gives one row per row
// changed, for that SELECT to count.
std::string CtidStatement(const ParentMove& move) {
  const TableMove& p = move.parents;
  // With once_per_key, parents at places 2 and 5 sharing a key give one entry at place 2;
  // otherwise each would list the same dependants again. A parent with a null key still moves, but
  // brings no dependants.
  const std::string keys = move.once_per_key
                               ? "SELECT ys007_set_key, min(ys007_set_pos) AS ys007_set_pos FROM ys007_set_parents "
                                 "WHERE ys007_set_key IS NOT NULL GROUP BY ys007_set_key"
                               : "SELECT ys007_set_key, ys007_set_pos FROM ys007_set_parents WHERE ys007_set_key IS "
                                 "NOT NULL";
  // Places are numbered over all rows read, before the moves condition filters them, so the places
  // of the moved parents may have gaps. Their order is what counts.
  std::string sql = "WITH ys007_set_read AS MATERIALIZED (SELECT " + p.from_table + ".ctid AS ys007_set_at, " +
                    TrimmedKey(p.from_table + "." + p.key_column) + " AS ys007_set_key, " +
                    Parenthesised(move.moves) + " AS ys007_set_moves, row_number() OVER (ORDER BY " + p.order +
                    ") AS ys007_set_pos, " + Listed(p.from_columns, p.from_table + ".") + " FROM " + p.from_table +
                    " WHERE " + p.where + "), ys007_set_parents AS MATERIALIZED (SELECT * FROM ys007_set_read WHERE "
                    "ys007_set_moves), ys007_set_keys AS MATERIALIZED (" + keys + ")";
  // The order of these counts, and of the three added for each dependant, is the one MoveByCtid
  // reads them in; change both together.
  std::string counts = "(SELECT count(*) FROM ys007_set_read), (SELECT count(*) FROM ys007_set_parents), (SELECT "
                       "count(*) FROM ys007_set_deleted), (SELECT count(*) FROM ys007_set_copied)";
  for (std::size_t i = 0; i < move.dependants.size(); ++i) {
    const TableMove& d = move.dependants[i].rows;
    const std::string n = std::to_string(i);
    // The rows keep their parent's place and their own order's columns,
    // and the copy sorts them once by both: a place of their own, given by
    // row_number() over the same sort, would cost a sort more.
    std::string order_columns, order;
    // The order columns travel under aliases because the copy sorts ys007_set_rows, where they
    // need not be among the copied columns. An order of "a, b" gives "a AS ys007_set_o0, b AS
    // ys007_set_o1, " to select and ", ys007_set_o0, ys007_set_o1" to sort by.
    const std::vector<std::string> terms = OrderTerms(d.order);
    for (std::size_t t = 0; t < terms.size(); ++t) {
      const std::string alias = "ys007_set_o" + std::to_string(t);
      order_columns += terms[t] + " AS " + alias + ", ";
      order += ", " + alias;
    }
    // The dependants go in with those of the last parent first, while the parents themselves go in
    // from first to last. The array of ctids lets PostgreSQL go straight to the rows to delete.
    sql += ", ys007_set_rows" + n + " AS MATERIALIZED (SELECT ys007_set_k.ys007_set_pos, " + order_columns +
           d.from_table + ".ctid AS ys007_set_at, " + Listed(d.from_columns, d.from_table + ".") + " FROM " +
           d.from_table + " JOIN ys007_set_keys AS ys007_set_k ON " +
           CarriesKey(move.dependants[i], "ys007_set_k.ys007_set_key", true) + " WHERE " + Parenthesised(d.where) +
           "), ys007_set_copied" + n + " AS (INSERT INTO " + d.into_table + " (" + Listed(d.into_columns) +
           ") SELECT " + Listed(d.from_columns) + " FROM ys007_set_rows" + n + " ORDER BY ys007_set_pos DESC" + order +
           " RETURNING 1), ys007_set_deleted" + n + " AS (DELETE FROM " + d.from_table +
           " WHERE ctid = ANY(ARRAY(SELECT ys007_set_at FROM ys007_set_rows" + n + ")) RETURNING 1)";
    counts += ", (SELECT count(*) FROM ys007_set_rows" + n + "), (SELECT count(*) FROM ys007_set_deleted" + n +
              "), (SELECT count(*) FROM ys007_set_copied" + n + ")";
  }
  sql += ", ys007_set_copied AS (INSERT INTO " + p.into_table + " (" + Listed(p.into_columns) + ") SELECT " +
         Listed(p.from_columns) + " FROM ys007_set_parents ORDER BY ys007_set_pos RETURNING 1), ys007_set_deleted AS "
         "(DELETE FROM " + p.from_table + " WHERE ctid = ANY(ARRAY(SELECT ys007_set_at FROM ys007_set_parents)) "
         "RETURNING 1) SELECT " + counts;
  return sql;
}

Result<ParentMoveCounts> MoveByCtid(Transaction& sqlca, const ParentMove& move) {
  const std::string sql = CtidStatement(move);
  // The values follow the order of the conditions in the text: the parents' first, then each
  // dependant's in turn.
  std::vector<StoredValue> bound = StoredValues(move.parents.bound);
  for (const DependantMove& d : move.dependants) Append(bound, d.rows.bound);
  // The parents read, then selected, deleted and inserted for each pair.
  const auto counted = [&move](const std::vector<std::int64_t>& c) {
    // With two dependants there are 10 counts: read at 0, the parents at 1 to 3, the first
    // dependant at 4 to 6, the second at 7 to 9.
    ParentMoveCounts counts;
    counts.read = c[0];
    counts.parents = SetMoveCounts{c[1], c[2], c[3], false};
    for (std::size_t i = 0; i < move.dependants.size(); ++i) {
      counts.dependants.push_back(SetMoveCounts{c[4 + 3 * i], c[5 + 3 * i], c[6 + 3 * i], false});
    }
    return counts;
  };
  Result<std::optional<std::vector<std::int64_t>>> found =
      MovedByOneStatement(sqlca, sql, bound, [&](const std::vector<std::int64_t>& c) {
        // The size is tested first, since counted() indexes without checking.
        return c.size() == 4 + 3 * move.dependants.size() && AllAgree(counted(c));
      }, /*hashed_joins=*/true);
  if (!found.ok()) return found.status();
  // No counts and no error means that the statement's work was undone.
  if (!*found) return Settled(MoveOutcome::kUndone, {});
  return counted(**found);
}

// Runs `sql`; the rows it changed.
Result<std::int64_t> Changed(Transaction& sqlca, const std::string& sql, const std::vector<StoredValue>& bound = {}) {
  Result<Statement*> statement = sqlca.Prepare(sql);
  if (!statement.ok()) return statement.status();
  return (*statement)->Execute(bound);
}

// The drops name these with temp. in front, so that a permanent table of the same name is not
// touched.
constexpr const char* kTemporaryTables[] = {"ys007_set_parents", "ys007_set_keys", "ys007_set_dependants"};

// Must run under a savepoint, as MoveByRowid runs it: a failure or a disagreement can come after
// rows were already copied or deleted, and nothing here takes them back.
Result<MoveOutcome> MoveRowidsInOrder(Transaction& sqlca, const ParentMove& move, ParentMoveCounts& counts) {
  const TableMove& p = move.parents;
  // A table left from an earlier move on this connection would make the CREATE below fail.
  for (const char* table : kTemporaryTables) {
    if (Result<std::int64_t> r = Changed(sqlca, std::string("DROP TABLE IF EXISTS temp.") + table); !r.ok()) {
      return r.status();
    }
  }
  // The parents' places are the rowids of their addresses, given in the
  // order of the read.
  for (const std::string& sql :
       {std::string("CREATE TEMP TABLE ys007_set_parents (ys007_set_pos INTEGER PRIMARY KEY, ys007_set_at INTEGER, "
                    "ys007_set_key TEXT, ys007_set_moves INTEGER, ys007_set_doubt INTEGER)"),
        std::string("CREATE TEMP TABLE ys007_set_keys (ys007_set_key TEXT, ys007_set_pos INTEGER)"),
        std::string("CREATE INDEX temp.ys007_set_keys_key ON ys007_set_keys (ys007_set_key)"),
        std::string("CREATE TEMP TABLE ys007_set_dependants (ys007_set_ord INTEGER PRIMARY KEY, ys007_set_at "
                    "INTEGER)")}) {
    if (Result<std::int64_t> r = Changed(sqlca, sql); !r.ok()) return r.status();
  }
  // ys007_set_pos is not given, so SQLite numbers the rows 1, 2, 3 as they arrive, in the order of
  // the SELECT. A move without a doubt condition stores 0 for each row.
  Result<std::int64_t> read = Changed(
      sqlca,
      "INSERT INTO ys007_set_parents (ys007_set_at, ys007_set_key, ys007_set_moves, ys007_set_doubt) SELECT " +
          p.from_table + ".rowid, " + TrimmedKey(p.from_table + "." + p.key_column) + ", " +
          Parenthesised(move.moves) + ", " + (move.doubt.empty() ? "0" : Parenthesised(move.doubt)) + " FROM " +
          p.from_table + " WHERE " + p.where + " ORDER BY " + p.order,
      StoredValues(p.bound));
  if (!read.ok()) return read.status();
  counts.read = *read;
  // The conditions are stored as 1 or 0, so a sum counts the rows that meet them. sum() over no
  // rows is null, which coalesce turns into 0; a null condition adds nothing.
  Result<std::vector<std::int64_t>> judged = IntegersOf(
      sqlca, "SELECT coalesce(sum(ys007_set_moves), 0), coalesce(sum(ys007_set_doubt), 0) FROM ys007_set_parents");
  if (!judged.ok()) return judged.status();
  // A single parent in doubt gives up the whole move, before any row of the real tables has been
  // written.
  if (judged->size() != 2 || (*judged)[1] != 0) return MoveOutcome::kUndone;
  counts.parents.selected = (*judged)[0];
  // The same rule as in CtidStatement: one entry per key at its first place, or one per parent,
  // and none for a null key.
  Result<std::int64_t> keyed = Changed(
      sqlca, move.once_per_key
                 ? "INSERT INTO ys007_set_keys SELECT ys007_set_key, min(ys007_set_pos) FROM ys007_set_parents WHERE "
                   "ys007_set_moves AND ys007_set_key IS NOT NULL GROUP BY ys007_set_key"
                 : "INSERT INTO ys007_set_keys SELECT ys007_set_key, ys007_set_pos FROM ys007_set_parents WHERE "
                   "ys007_set_moves AND ys007_set_key IS NOT NULL");
  if (!keyed.ok()) return keyed.status();

  for (const DependantMove& dependant : move.dependants) {
    const TableMove& d = dependant.rows;
    SetMoveCounts c;
    // The rowids are listed in the order the copies shall have, and ys007_set_ord records it: with
    // parents at places 1 and 2, the dependants of 2 get the lower numbers.
    const std::string rows =
        "INSERT INTO ys007_set_dependants (ys007_set_at) SELECT " + d.from_table + ".rowid FROM " + d.from_table +
        " JOIN ys007_set_keys AS ys007_set_k ON " + CarriesKey(dependant, "ys007_set_k.ys007_set_key", false) + " WHERE " +
        Parenthesised(d.where) + " ORDER BY ys007_set_k.ys007_set_pos DESC, " + d.order;
    // The copy reads the rows from their own table through the listed rowids, so it has to run
    // before the deletion.
    const std::string copy = "INSERT INTO " + d.into_table + " (" + Listed(d.into_columns) + ") SELECT " +
                             Listed(d.from_columns, d.from_table + ".") + " FROM ys007_set_dependants AS ys007_set_d "
                             "JOIN " + d.from_table + " ON " + d.from_table + ".rowid = ys007_set_d.ys007_set_at "
                             "ORDER BY ys007_set_d.ys007_set_ord";
    const std::string deletion =
        "DELETE FROM " + d.from_table + " WHERE rowid IN (SELECT ys007_set_at FROM ys007_set_dependants)";
    Result<std::int64_t> selected = Changed(sqlca, rows, StoredValues(d.bound));
    if (!selected.ok()) return selected.status();
    Result<std::int64_t> inserted = Changed(sqlca, copy);
    if (!inserted.ok()) return inserted.status();
    Result<std::int64_t> deleted = Changed(sqlca, deletion);
    if (!deleted.ok()) return deleted.status();
    // Rowids mean something only within their table: left here, they would select unrelated rows
    // of the next dependant's table.
    if (Result<std::int64_t> r = Changed(sqlca, "DELETE FROM ys007_set_dependants"); !r.ok()) return r.status();
    counts.dependants.push_back(SetMoveCounts{*selected, *deleted, *inserted, false});
  }

  // Parents that were read but do not move are in the temporary table too, so both the copy and
  // the deletion filter by ys007_set_moves.
  Result<std::int64_t> inserted = Changed(
      sqlca, "INSERT INTO " + p.into_table + " (" + Listed(p.into_columns) + ") SELECT " +
                 Listed(p.from_columns, p.from_table + ".") + " FROM ys007_set_parents AS ys007_set_p JOIN " +
                 p.from_table + " ON " + p.from_table + ".rowid = ys007_set_p.ys007_set_at WHERE "
                 "ys007_set_p.ys007_set_moves ORDER BY ys007_set_p.ys007_set_pos");
  if (!inserted.ok()) return inserted.status();
  Result<std::int64_t> deleted =
      Changed(sqlca, "DELETE FROM " + p.from_table +
                         " WHERE rowid IN (SELECT ys007_set_at FROM ys007_set_parents WHERE ys007_set_moves)");
  if (!deleted.ok()) return deleted.status();
  counts.parents.deleted = *deleted;
  counts.parents.inserted = *inserted;
  for (const char* table : kTemporaryTables) {
    if (Result<std::int64_t> r = Changed(sqlca, std::string("DROP TABLE temp.") + table); !r.ok()) return r.status();
  }
  // The caller's savepoint acts on this verdict; kUndone takes back the dependants' moves together
  // with the parents'.
  return AllAgree(counts) ? MoveOutcome::kStands : MoveOutcome::kUndone;
}

Result<ParentMoveCounts> MoveByRowid(Transaction& sqlca, const ParentMove& move) {
  ParentMoveCounts counts;
  Result<MoveOutcome> outcome =
      UnderSavepoint(sqlca, [&]() -> Result<MoveOutcome> { return MoveRowidsInOrder(sqlca, move, counts); });
  // The counts were filled through the lambda's reference; Settled passes them on only if the move
  // stands.
  return Settled(outcome, std::move(counts));
}

}  // namespace

Result<ParentMoveCounts> MoveParents(Transaction& sqlca, std::string_view address, const ParentMove& move) {
  if (address == "ctid") return MoveByCtid(sqlca, move);
  if (address == "rowid") return MoveByRowid(sqlca, move);
  // Any other kind of address is refused before a statement runs.
  return Status::InvalidArgument("no statements move rows addressed by " + std::string(address));
}

}  // namespace ys007
