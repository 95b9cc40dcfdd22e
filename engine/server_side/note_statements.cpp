#include "engine/server_side/note_statements.h"

#include <string>

#include "platform/data/server_statements.h"

namespace ys007 {
namespace {

std::string Joined(const std::vector<std::string>& parts, const std::string& separator,
                   const std::string& prefix = {}) {
  std::string list;
  for (const std::string& p : parts) list += (list.empty() ? "" : separator) + prefix + p;
  return list;
}

std::vector<BoundArgument> Concatenated(std::initializer_list<const std::vector<BoundArgument>*> lists) {
  std::vector<BoundArgument> all;
  for (const std::vector<BoundArgument>* list : lists) all.insert(all.end(), list->begin(), list->end());
  return all;
}

// "x IS NOT NULL AND y IS NOT NULL": the rows the notes' read returns, which
// selects on its number conditions' columns so (statement_builder.h).
std::string NotNull(const std::vector<std::string>& columns) {
  std::string all;
  for (const std::string& c : columns) all += (all.empty() ? "" : " AND ") + c + " IS NOT NULL";
  return all.empty() ? "1 = 1" : all;
}

std::string Number(const std::string& column) { return "rtrim(CAST(" + column + " AS TEXT), ' ')"; }

// ---- PostgreSQL ------------------------------------------------------------

// An amount the program reads as the same number and adds without
// outgrowing its decimals: numeric holds no binary noise.
std::string PgSure(const std::string& amount) {
  return "(" + amount + " IS NULL OR coalesce(scale(" + amount + ") <= 2 AND abs(" + amount +
         ") < 10000000000000, false))";
}

// The statement joins no two CTEs: a CTE's rows are estimated as one, and
// such a join would be planned as a nested loop over both. Each settled
// note reads its usage rows through the usage table's index (OFFSET 0 keeps
// the read inside the loop: taken out of it, the company's rows, estimated
// as few, would be compared with every note), then the window of its rows
// decides it.
std::string PgStatement(const NoteMove& m) {
  const CompanyRows& n = m.notes;
  const CompanyRows& u = m.uses;
  const std::string settled = Joined(m.settled, " AND ");
  const std::string length = std::to_string(m.number_length);
  std::vector<std::string> keyless;
  for (const std::string& k : m.use_keys) keyless.push_back(k + " IS NULL");
  const std::string number = "ys007_set_note.ys007_set_number";
  const auto at = [](const std::string& keys) {
    return "ctid = ANY(CAST((SELECT ys007_set_addresses FROM " + keys + ") AS pg_catalog.tid[]))";
  };
  return
      // The notes the read returns, settled or not.
      "WITH ys007_set_notes AS MATERIALIZED (SELECT ctid AS ys007_set_at, " + Number(n.number) +
      " AS ys007_set_number, CAST(" + n.amount + " AS numeric) AS ys007_set_amount, (" + settled +
      ") AS ys007_set_settled FROM " + n.table + " WHERE " + n.where + " AND " + NotNull(m.settled_columns) +
      "), "
      // Each settled note with the rows its usage read returns: the range from
      // its number to its number with as many blanks as a char(n) value holds
      // (UTF-8: length() counts the characters the program counts); found,
      // the rows it keeps, its number trailing blanks aside.
      "ys007_set_pairs AS MATERIALIZED (SELECT ys007_set_note.*, ys007_set_use.* FROM ys007_set_notes AS "
      "ys007_set_note LEFT JOIN LATERAL (SELECT ctid AS ys007_set_use_at, " + Number(u.number) + " = " + number +
      " AS ys007_set_found, CAST(" + u.amount + " AS numeric) AS ys007_set_use_amount, (" + Joined(keyless, " OR ") +
      ") AS ys007_set_keyless FROM " + u.table + " WHERE ys007_set_note.ys007_set_settled AND " + u.where + " AND " +
      u.number + " >= " + number + " AND " + u.number + " <= " + number + " || repeat(' ', greatest(0, " + length +
      " - length(" + number + "))) OFFSET 0) AS ys007_set_use ON true), "
      "ys007_set_decided AS MATERIALIZED (SELECT ys007_set_pair.*, row_number() OVER ys007_set_window AS "
      "ys007_set_place, ys007_set_settled AND (ys007_set_amount IS NULL OR coalesce(sum(ys007_set_use_amount) FILTER "
      "(WHERE ys007_set_found) OVER ys007_set_window, 0) = ys007_set_amount) AS ys007_set_moving, coalesce(sum(abs("
      "ys007_set_use_amount)) FILTER (WHERE ys007_set_found) OVER ys007_set_window, 0) AS ys007_set_bulk FROM "
      "ys007_set_pairs AS ys007_set_pair WINDOW ys007_set_window AS (PARTITION BY ys007_set_at)), "
      // Whether every value involved is decided here as the program decides it.
      "ys007_set_verdict AS MATERIALIZED (SELECT count(*) FILTER (WHERE ys007_set_settled AND ys007_set_place = 1) = "
      "count(DISTINCT ys007_set_number) FILTER (WHERE ys007_set_settled) AND count(*) FILTER (WHERE "
      "ys007_set_settled AND ys007_set_place = 1 AND (ys007_set_number IS NULL OR NOT " + PgSure("ys007_set_amount") +
      " OR ys007_set_bulk >= 1000000000000000)) = 0 AND count(*) FILTER (WHERE ys007_set_found AND "
      "(ys007_set_keyless OR NOT " + PgSure("ys007_set_use_amount") + ")) = 0 AND "
      "current_setting('server_encoding') = 'UTF8' AS ys007_set_sound, count(*) FILTER (WHERE ys007_set_place = 1) "
      "AS ys007_set_read, count(*) FILTER (WHERE ys007_set_found) AS ys007_set_summed, count(ys007_set_use_at) "
      "FILTER (WHERE ys007_set_moving) AS ys007_set_ranges FROM ys007_set_decided), "
      "ys007_set_note_keys AS MATERIALIZED (SELECT array_agg(ys007_set_at) AS ys007_set_addresses FROM "
      "ys007_set_decided WHERE ys007_set_moving AND ys007_set_place = 1 AND (SELECT ys007_set_sound FROM "
      "ys007_set_verdict)), ys007_set_use_keys AS MATERIALIZED (SELECT array_agg(ys007_set_use_at) AS "
      "ys007_set_addresses FROM ys007_set_decided WHERE ys007_set_moving AND ys007_set_found AND (SELECT "
      "ys007_set_sound FROM ys007_set_verdict)), "
      "ys007_set_uses_deleted AS (DELETE FROM " + u.table + " WHERE " + at("ys007_set_use_keys") +
      " RETURNING 1), ys007_set_uses_copied AS (INSERT INTO " + u.history + " (" + Joined(u.history_columns, ", ") +
      ") SELECT " + Joined(u.columns, ", ") + " FROM " + u.table + " WHERE " + at("ys007_set_use_keys") +
      " RETURNING 1), ys007_set_notes_deleted AS (DELETE FROM " + n.table + " WHERE " + at("ys007_set_note_keys") +
      " RETURNING 1), ys007_set_notes_copied AS (INSERT INTO " + n.history + " (" + Joined(n.history_columns, ", ") +
      ") SELECT " + Joined(n.columns, ", ") + " FROM " + n.table + " WHERE " + at("ys007_set_note_keys") +
      " RETURNING 1) "
      "SELECT CAST(ys007_set_sound AS integer), ys007_set_read, ys007_set_summed, ys007_set_ranges, (SELECT "
      "coalesce(cardinality(ys007_set_addresses), 0) FROM ys007_set_note_keys), (SELECT count(*) FROM "
      "ys007_set_notes_deleted), (SELECT count(*) FROM ys007_set_notes_copied), (SELECT "
      "coalesce(cardinality(ys007_set_addresses), 0) FROM ys007_set_use_keys), (SELECT count(*) FROM "
      "ys007_set_uses_deleted), (SELECT count(*) FROM ys007_set_uses_copied) FROM ys007_set_verdict";
}

NoteMoveCounts Undone() {
  NoteMoveCounts counts;
  counts.undone = true;
  return counts;
}

Result<NoteMoveCounts> MoveByCtid(Transaction& sqlca, const NoteMove& m) {
  const std::string sql = PgStatement(m);
  // The values bound borrow from the arguments.
  const std::vector<BoundArgument> arguments = Concatenated({&m.notes.bound, &m.uses.bound});
  const std::vector<StoredValue> bound = StoredValues(arguments);
  // Whether the statement decided, the notes read, then selected, deleted
  // and inserted for each pair.
  const auto counted = [](const std::vector<std::int64_t>& c) {
    return NoteMoveCounts{c[1], c[2], c[3], {c[4], c[5], c[6], false}, {c[7], c[8], c[9], false}, false};
  };
  Result<std::optional<std::vector<std::int64_t>>> found =
      MovedByOneStatement(sqlca, sql, bound, [&counted](const std::vector<std::int64_t>& c) {
        if (c.size() != 10 || c[0] != 1) return false;
        const NoteMoveCounts counts = counted(c);
        return counts.notes.agree() && counts.uses.agree();
      });
  if (!found.ok()) return found.status();
  if (!*found) return Undone();
  return counted(**found);
}

// ---- SQLite ----------------------------------------------------------------

// An amount whose value in whole cents the program reads too, below 10^15
// cents: an integer; a real that is the double nearest to the 2-place text
// printf makes of it (below 10^13 no two numbers of 2 places share a double,
// and the double's shortest form, which the program reads, is that number);
// plain decimal text (sign, digits, one point, at most 2 places, nothing
// around it: the program would take blanks and exponents, these statements
// do not).
std::string SqliteSure(const std::string& x) {
  // CASE, not OR: SQLite computes both sides of an OR that gives a value.
  const std::string point = "instr(" + x + ", '.')";
  return "CASE typeof(" + x + ") WHEN 'null' THEN 1 WHEN 'integer' THEN abs(" + x +
         ") < 10000000000000 WHEN 'real' THEN abs(" + x + ") < 10000000000000 AND CAST(printf('%.2f', " + x +
         ") AS REAL) = " + x + " WHEN 'text' THEN length(CAST(" + x + " AS BLOB)) BETWEEN 1 AND 16 AND length(" + x +
         ") = length(CAST(" + x + " AS BLOB)) AND " + x + " NOT GLOB '*[^0-9.+-]*' AND substr(" + x +
         ", 2) NOT GLOB '*[+-]*' AND " + x + " GLOB '*[0-9]*' AND (" + point + " = 0 OR (instr(substr(" + x + ", " +
         point + " + 1), '.') = 0 AND length(" + x + ") - " + point + " <= 2)) ELSE 0 END";
}

// The amount in whole cents, for an amount SqliteSure takes. A real is the
// double nearest to a number d of 2 places below 10^13: 100 times it lies
// within 0.2 of the whole number 100d, which round() (adding 0.5 and
// truncating, exact below 2^52) gives; a second printf would cost more.
std::string SqliteCents(const std::string& x) {
  const std::string point = "instr(" + x + ", '.')";
  return "CASE typeof(" + x + ") WHEN 'integer' THEN " + x + " * 100 WHEN 'real' THEN CAST(round(" + x +
         " * 100) AS INTEGER) WHEN 'text' THEN CAST(replace(CASE WHEN " + point + " = 0 THEN " + x +
         " || '.00' ELSE " + x + " || substr('00', 1, 2 - (length(" + x + ") - " + point +
         ")) END, '.', '') AS INTEGER) END";
}

// Whether text `x` holds a byte outside 1 to 127.
std::string SqliteBeyondAscii(const std::string& x) {
  return "(CAST(" + x + " AS TEXT) GLOB '*[^' || char(1) || '-' || char(127) || ']*' OR instr(CAST(" + x +
         " AS BLOB), x'00') > 0)";
}

// The statements, in order: each note the read returns, with the sum of
// the usage rows of its number and what decides it (ys007_set_notes), the
// verdict and counts, the copies and deletions, the table dropped.
struct SqliteStatements {
  std::string notes, verdict, copy_uses, delete_uses, copy_notes, delete_notes, drop;
};

SqliteStatements SqliteText(const NoteMove& m) {
  const CompanyRows& n = m.notes;
  const CompanyRows& u = m.uses;
  const std::string settled = "(" + Joined(m.settled, " AND ") + ")";
  std::string typed_flags;
  for (const std::string& c : m.settled_columns) typed_flags += "typeof(" + c + ") IN ('integer', 'real') AND ";
  std::string keyed;
  for (const std::string& k : m.use_keys) keyed += " AND " + k + " IS NOT NULL";
  // A usage row that its note's read finds: its number is the note's, or its
  // blanks fit the column (the read's list of padded numbers holds it).
  const std::string found = "(CAST(" + u.number + " AS TEXT) = " + Number(u.number) + " OR length(CAST(" + u.number +
                            " AS BLOB)) <= " + std::to_string(m.number_length) + ")";
  // Each value computed once (MATERIALIZED): a flattened subquery would
  // compute it wherever the outer query names it.
  const std::string uses =
      "ys007_set_uses AS MATERIALIZED (SELECT " + Number(u.number) + " AS ys007_set_number, " + found +
      " AS ys007_set_found, CASE WHEN typeof(" + u.number + ") NOT IN ('text', 'integer') THEN 1 WHEN " + found +
      " THEN NOT coalesce((" + SqliteSure(u.amount) + ")" + keyed + ", 0) ELSE " + SqliteBeyondAscii(u.number) +
      " END AS ys007_set_unsure, " + SqliteCents(u.amount) + " AS ys007_set_cents FROM " + u.table + " WHERE " +
      u.where + " AND " + Number(u.number) +
      " IN (SELECT ys007_set_number FROM ys007_set_read WHERE ys007_set_settled))";
  const std::string used =
      "ys007_set_used AS (SELECT ys007_set_number, sum(ys007_set_found) AS ys007_set_rows, sum(CASE WHEN "
      "ys007_set_found THEN ys007_set_cents END) AS ys007_set_total, sum(ys007_set_unsure) + (coalesce(sum(CASE WHEN "
      "ys007_set_found THEN abs(ys007_set_cents) END), 0) >= 100000000000000000) AS ys007_set_unsure FROM "
      "ys007_set_uses GROUP BY ys007_set_number)";
  const std::string notes =
      "ys007_set_read AS MATERIALIZED (SELECT rowid AS ys007_set_at, " + Number(n.number) +
      " AS ys007_set_number, coalesce(" + settled + ", 0) AS ys007_set_settled, CASE WHEN NOT (" + typed_flags +
      "1) THEN 0 WHEN NOT " + settled + " THEN 1 WHEN typeof(" + n.number + ") NOT IN ('text', 'integer') THEN 0 ELSE " +
      SqliteSure(n.amount) + " END AS ys007_set_sure, " + n.amount + " IS NULL AS ys007_set_amountless, CASE WHEN " +
      settled + " THEN " + SqliteCents(n.amount) + " END AS ys007_set_cents FROM " + n.table + " WHERE " + n.where +
      " AND " +
      NotNull(m.settled_columns) + ")";
  SqliteStatements s;
  s.notes = "CREATE TEMP TABLE ys007_set_notes AS WITH " + notes + ", " + uses + ", " + used +
            " SELECT ys007_set_note.ys007_set_at, ys007_set_note.ys007_set_number, ys007_set_note.ys007_set_settled, "
            "ys007_set_note.ys007_set_sure, coalesce(ys007_set_used.ys007_set_rows, 0) AS ys007_set_rows, "
            "coalesce(ys007_set_used.ys007_set_unsure, 0) AS ys007_set_unsure, coalesce(ys007_set_note.ys007_set_settled "
            "AND (ys007_set_note.ys007_set_amountless OR coalesce(ys007_set_used.ys007_set_total, 0) = "
            "ys007_set_note.ys007_set_cents), 0) AS ys007_set_moving FROM ys007_set_read AS ys007_set_note LEFT JOIN "
            "ys007_set_used ON ys007_set_note.ys007_set_settled AND ys007_set_used.ys007_set_number = "
            "ys007_set_note.ys007_set_number";
  const std::string control = "(CAST(" + u.number + " AS TEXT) GLOB '*[' || char(1) || '-' || char(31) || "
                              "']*' OR instr(CAST(" + u.number + " AS BLOB), x'00') > 0)";
  s.verdict =
      "SELECT count(*) FILTER (WHERE ys007_set_settled) = count(DISTINCT ys007_set_number) FILTER (WHERE "
      "ys007_set_settled) AND count(*) FILTER (WHERE NOT ys007_set_sure OR ys007_set_unsure > 0) = 0 AND NOT EXISTS "
      "(SELECT 1 FROM " + u.table + " WHERE " + u.where + " AND " + control +
      "), count(*), coalesce(sum(ys007_set_rows) FILTER (WHERE ys007_set_settled), 0), count(*) FILTER (WHERE "
      "ys007_set_moving), coalesce(sum(ys007_set_rows) FILTER (WHERE ys007_set_moving), 0) FROM "
      "temp.ys007_set_notes";
  const std::string moving_uses =
      u.where + " AND " + Number(u.number) +
      " IN (SELECT ys007_set_number FROM temp.ys007_set_notes WHERE ys007_set_moving) AND " + found;
  const std::string moving_notes = "rowid IN (SELECT ys007_set_at FROM temp.ys007_set_notes WHERE ys007_set_moving)";
  const auto copy = [](const CompanyRows& rows, const std::string& where) {
    return "INSERT INTO " + rows.history + " (" + Joined(rows.history_columns, ", ") + ") SELECT " +
           Joined(rows.columns, ", ", "ys007_set_row.") + " FROM " + rows.table + " AS ys007_set_row WHERE " + where;
  };
  s.copy_uses = copy(u, moving_uses);
  s.delete_uses = "DELETE FROM " + u.table + " AS ys007_set_row WHERE " + moving_uses;
  s.copy_notes = copy(n, moving_notes);
  s.delete_notes = "DELETE FROM " + n.table + " AS ys007_set_row WHERE " + moving_notes;
  s.drop = "DROP TABLE temp.ys007_set_notes";
  return s;
}

Result<std::int64_t> Run(Transaction& sqlca, const std::string& sql, const std::vector<StoredValue>& bound = {}) {
  Result<Statement*> statement = sqlca.Prepare(sql);
  if (!statement.ok()) return statement.status();
  return (*statement)->Execute(bound);
}

Result<NoteMoveCounts> MoveByRowid(Transaction& sqlca, const NoteMove& m) {
  const SqliteStatements s = SqliteText(m);
  // The values bound borrow from the arguments.
  const std::vector<BoundArgument> arguments = Concatenated({&m.notes.bound, &m.uses.bound});
  const std::vector<StoredValue> notes_bound = StoredValues(arguments);
  const std::vector<StoredValue> uses_bound = StoredValues(m.uses.bound);
  NoteMoveCounts counts;
  Result<MoveOutcome> outcome = UnderSavepoint(sqlca, [&]() -> Result<MoveOutcome> {
    if (Result<std::int64_t> made = Run(sqlca, s.notes, notes_bound); !made.ok()) return made.status();
    Result<std::vector<std::int64_t>> verdict = IntegersOf(sqlca, s.verdict, uses_bound);
    if (!verdict.ok()) return verdict.status();
    const std::vector<std::int64_t>& v = *verdict;
    if (v.size() != 5 || v[0] != 1) return MoveOutcome::kUndone;
    Result<std::int64_t> uses_copied = Run(sqlca, s.copy_uses, uses_bound);
    if (!uses_copied.ok()) return uses_copied.status();
    Result<std::int64_t> uses_deleted = Run(sqlca, s.delete_uses, uses_bound);
    if (!uses_deleted.ok()) return uses_deleted.status();
    Result<std::int64_t> notes_copied = Run(sqlca, s.copy_notes);
    if (!notes_copied.ok()) return notes_copied.status();
    Result<std::int64_t> notes_deleted = Run(sqlca, s.delete_notes);
    if (!notes_deleted.ok()) return notes_deleted.status();
    if (Result<std::int64_t> dropped = Run(sqlca, s.drop); !dropped.ok()) return dropped.status();
    // With no control character among the usage rows' numbers, the reads'
    // ranges hold the rows found and no other.
    counts = NoteMoveCounts{v[1], v[2], v[4], {v[3], *notes_deleted, *notes_copied, false},
                            {v[4], *uses_deleted, *uses_copied, false}, false};
    return counts.notes.agree() && counts.uses.agree() ? MoveOutcome::kStands : MoveOutcome::kUndone;
  });
  if (!outcome.ok()) return outcome.status();
  if (*outcome == MoveOutcome::kUndone) return Undone();
  return counts;
}

}  // namespace

Result<NoteMoveCounts> MoveNotes(Transaction& sqlca, std::string_view address, const NoteMove& move) {
  if (address == "ctid") return MoveByCtid(sqlca, move);
  if (address == "rowid") return MoveByRowid(sqlca, move);
  return Undone();
}

}  // namespace ys007
