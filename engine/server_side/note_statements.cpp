#include "engine/server_side/note_statements.h"

#include <string>

#include "platform/data/server_statements.h"

namespace ys007 {
namespace {

std::string Joined(const std::vector<std::string>& parts, const std::string& separator, const std::string& prefix = {}) {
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

std::string PgStatement(const NoteMove& m) {
  const CompanyRows& n = m.notes;
  const CompanyRows& u = m.uses;
  const std::string settled = Joined(m.settled, " AND ");
  const std::string length = std::to_string(m.number_length);
  std::vector<std::string> keyless;
  for (const std::string& k : m.use_keys) keyless.push_back(k + " IS NULL");
  // The upper end of the range the read of note number NUMBER takes:
  // NUMBER with as many blanks as a char(n) value holds (UTF-8: length()
  // counts the characters the program counts).
  const auto padded = [&length](const std::string& number) {
    return "(" + number + " || repeat(' ', greatest(0, " + length + " - length(" + number + "))))";
  };
  const auto at = [](const std::string& keys) {
    return "ctid = ANY(CAST((SELECT ys007_set_addresses FROM " + keys + ") AS pg_catalog.tid[]))";
  };
  return
      // The notes the read returns, settled or not.
      "WITH ys007_set_notes AS MATERIALIZED (SELECT ctid AS ys007_set_at, " + Number(n.number) +
      " AS ys007_set_number, CAST(" + n.amount + " AS numeric) AS ys007_set_amount, (" + settled +
      ") AS ys007_set_settled FROM " + n.table + " WHERE " + n.where + " AND " + NotNull(m.settled_columns) +
      "), ys007_set_numbers AS MATERIALIZED (SELECT DISTINCT ys007_set_number FROM ys007_set_notes WHERE "
      "ys007_set_settled), "
      // The usage rows each settled note's read finds.
      "ys007_set_uses AS MATERIALIZED (SELECT ys007_set_row.ctid AS ys007_set_at, ys007_set_key.ys007_set_number, "
      "CAST(ys007_set_row." + u.amount + " AS numeric) AS ys007_set_amount, (" + Joined(keyless, " OR ", "ys007_set_row.") +
      ") AS ys007_set_keyless FROM " + u.table + " AS ys007_set_row JOIN ys007_set_numbers AS ys007_set_key ON " +
      Number("ys007_set_row." + u.number) + " = ys007_set_key.ys007_set_number AND ys007_set_row." + u.number +
      " >= ys007_set_key.ys007_set_number AND ys007_set_row." + u.number + " <= " +
      padded("ys007_set_key.ys007_set_number") + " WHERE " + u.where +
      "), ys007_set_used AS (SELECT ys007_set_number, sum(ys007_set_amount) AS ys007_set_total, count(*) AS "
      "ys007_set_rows, count(*) FILTER (WHERE ys007_set_keyless OR NOT " + PgSure("ys007_set_amount") +
      ") + CAST(coalesce(sum(abs(ys007_set_amount)), 0) >= 1000000000000000 AS integer) AS ys007_set_unsure FROM "
      "ys007_set_uses GROUP BY ys007_set_number), "
      // Whether every value involved is decided here as the program decides it.
      "ys007_set_verdict AS MATERIALIZED (SELECT (SELECT count(*) FROM ys007_set_notes WHERE ys007_set_settled) = "
      "(SELECT count(*) FROM ys007_set_numbers) AND NOT EXISTS (SELECT 1 FROM ys007_set_notes WHERE "
      "ys007_set_settled AND (ys007_set_number IS NULL OR NOT " + PgSure("ys007_set_amount") +
      ")) AND NOT EXISTS (SELECT 1 FROM ys007_set_used WHERE ys007_set_unsure > 0) AND "
      "current_setting('server_encoding') = 'UTF8' AS ys007_set_sound), "
      "ys007_set_moving AS MATERIALIZED (SELECT ys007_set_note.ys007_set_at, ys007_set_note.ys007_set_number FROM "
      "ys007_set_notes AS ys007_set_note LEFT JOIN ys007_set_used ON ys007_set_used.ys007_set_number = "
      "ys007_set_note.ys007_set_number WHERE ys007_set_note.ys007_set_settled AND (ys007_set_note.ys007_set_amount IS "
      "NULL OR coalesce(ys007_set_used.ys007_set_total, 0) = ys007_set_note.ys007_set_amount) AND (SELECT "
      "ys007_set_sound FROM ys007_set_verdict)), "
      "ys007_set_note_keys AS MATERIALIZED (SELECT array_agg(ys007_set_at) AS ys007_set_addresses FROM "
      "ys007_set_moving), ys007_set_use_keys AS MATERIALIZED (SELECT array_agg(ys007_set_at) AS ys007_set_addresses "
      "FROM ys007_set_uses WHERE ys007_set_number IN (SELECT ys007_set_number FROM ys007_set_moving)), "
      // What the reads of the moving notes' usage return: their ranges.
      "ys007_set_read AS MATERIALIZED (SELECT count(*) AS ys007_set_rows FROM ys007_set_moving CROSS JOIN LATERAL "
      "(SELECT 1 FROM " + u.table + " WHERE " + u.where + " AND " + u.number +
      " >= ys007_set_moving.ys007_set_number AND " + u.number + " <= " + padded("ys007_set_moving.ys007_set_number") +
      ") AS ys007_set_range), "
      "ys007_set_uses_deleted AS (DELETE FROM " + u.table + " WHERE " + at("ys007_set_use_keys") +
      " RETURNING 1), ys007_set_uses_copied AS (INSERT INTO " + u.history + " (" + Joined(u.history_columns, ", ") +
      ") SELECT " + Joined(u.columns, ", ") + " FROM " + u.table + " WHERE " + at("ys007_set_use_keys") +
      " RETURNING 1), ys007_set_notes_deleted AS (DELETE FROM " + n.table + " WHERE " + at("ys007_set_note_keys") +
      " RETURNING 1), ys007_set_notes_copied AS (INSERT INTO " + n.history + " (" + Joined(n.history_columns, ", ") +
      ") SELECT " + Joined(n.columns, ", ") + " FROM " + n.table + " WHERE " + at("ys007_set_note_keys") +
      " RETURNING 1) "
      "SELECT CAST((SELECT ys007_set_sound FROM ys007_set_verdict) AS integer), (SELECT count(*) FROM "
      "ys007_set_notes), (SELECT CAST(coalesce(sum(ys007_set_rows), 0) AS bigint) FROM ys007_set_used), "
      "(SELECT ys007_set_rows FROM ys007_set_read), "
      "(SELECT coalesce(cardinality(ys007_set_addresses), 0) FROM ys007_set_note_keys), (SELECT count(*) FROM "
      "ys007_set_notes_deleted), (SELECT count(*) FROM ys007_set_notes_copied), "
      "(SELECT coalesce(cardinality(ys007_set_addresses), 0) FROM ys007_set_use_keys), (SELECT count(*) FROM "
      "ys007_set_uses_deleted), (SELECT count(*) FROM ys007_set_uses_copied)";
}

NoteMoveCounts Undone() {
  NoteMoveCounts counts;
  counts.undone = true;
  return counts;
}

bool Agree(const SetMoveCounts& c) { return c.deleted == c.selected && c.inserted == c.selected; }

Result<NoteMoveCounts> MoveByCtid(Transaction& sqlca, const NoteMove& m) {
  const std::string sql = PgStatement(m);
  // The values bound borrow from the arguments.
  const std::vector<BoundArgument> arguments = Concatenated({&m.notes.bound, &m.uses.bound, &m.uses.bound});
  const std::vector<StoredValue> bound = StoredValues(arguments);
  NoteMoveCounts counts;
  Result<MoveOutcome> outcome = UnderSavepoint(sqlca, [&]() -> Result<MoveOutcome> {
    if (Status s = SoundPlans(sqlca); !s.ok()) return s;
    return GivingWayToLocks(sqlca, [&]() -> Result<MoveOutcome> {
      Result<std::vector<std::int64_t>> found = IntegersOf(sqlca, sql, bound);
      if (!found.ok()) return found.status();
      const std::vector<std::int64_t>& c = *found;
      if (c.size() != 10 || c[0] != 1) return MoveOutcome::kUndone;
      counts = NoteMoveCounts{c[1], c[2], c[3], {c[4], c[5], c[6], false}, {c[7], c[8], c[9], false}, false};
      return Agree(counts.notes) && Agree(counts.uses) ? MoveOutcome::kStands : MoveOutcome::kUndone;
    });
  });
  if (!outcome.ok()) return outcome.status();
  if (*outcome == MoveOutcome::kUndone) return Undone();
  return counts;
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
  const std::string point = "instr(" + x + ", '.')";
  return "(" + x + " IS NULL OR (typeof(" + x + ") = 'integer' AND abs(" + x + ") < 10000000000000) OR (typeof(" + x +
         ") = 'real' AND abs(" + x + ") < 10000000000000 AND CAST(printf('%.2f', " + x + ") AS REAL) = " + x +
         ") OR (typeof(" + x + ") = 'text' AND length(CAST(" + x + " AS BLOB)) BETWEEN 1 AND 16 AND length(" + x +
         ") = length(CAST(" + x + " AS BLOB)) AND " + x + " NOT GLOB '*[^0-9.+-]*' AND substr(" + x +
         ", 2) NOT GLOB '*[+-]*' AND " + x + " GLOB '*[0-9]*' AND (" + point + " = 0 OR (instr(substr(" + x + ", " +
         point + " + 1), '.') = 0 AND length(" + x + ") - " + point + " <= 2))))";
}

// The amount in whole cents, for an amount SqliteSure takes.
std::string SqliteCents(const std::string& x) {
  const std::string point = "instr(" + x + ", '.')";
  return "CASE typeof(" + x + ") WHEN 'integer' THEN " + x + " * 100 WHEN 'real' THEN CAST(replace(printf('%.2f', " +
         x + "), '.', '') AS INTEGER) WHEN 'text' THEN CAST(replace(CASE WHEN " + point + " = 0 THEN " + x +
         " || '.00' ELSE " + x + " || substr('00', 1, 2 - (length(" + x + ") - " + point +
         ")) END, '.', '') AS INTEGER) END";
}

// Whether text `x` holds a byte outside 1 to 127.
std::string SqliteBeyondAscii(const std::string& x) {
  return "(CAST(" + x + " AS TEXT) GLOB '*[^' || char(1) || '-' || char(127) || ']*' OR instr(CAST(" + x +
         " AS BLOB), x'00') > 0)";
}

// The statements, in order: the notes and their sums, the verdict and
// counts, the copies and deletions, the table dropped.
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
  // A usage row that a note's read finds: its number is the note's, or its
  // blanks fit the column (the read's list of padded numbers holds it).
  const std::string found = "(CAST(" + u.number + " AS TEXT) = " + Number(u.number) + " OR length(CAST(" + u.number +
                            " AS BLOB)) <= " + std::to_string(m.number_length) + ")";
  const std::string textual = "typeof(" + u.number + ") IN ('text', 'integer')";
  const std::string uses =
      "SELECT " + Number(u.number) + " AS ys007_set_number, " + found + " AS ys007_set_found, CASE WHEN NOT " + textual +
      " THEN 1 WHEN " + found + " THEN NOT coalesce(" + SqliteSure(u.amount) + keyed + ", 0) ELSE " +
      SqliteBeyondAscii(u.number) + " END AS ys007_set_unsure, CASE WHEN " + SqliteSure(u.amount) + " THEN " +
      SqliteCents(u.amount) + " END AS ys007_set_cents FROM " + u.table + " WHERE " + u.where + " AND " +
      Number(u.number) + " IN (SELECT " + Number(n.number) + " FROM " + n.table + " WHERE " + n.where + " AND " +
      settled + ")";
  const std::string used =
      "SELECT ys007_set_number, sum(ys007_set_found) AS ys007_set_rows, sum(CASE WHEN ys007_set_found THEN "
      "ys007_set_cents END) AS ys007_set_total, sum(ys007_set_unsure) + (coalesce(sum(CASE WHEN ys007_set_found THEN "
      "abs(ys007_set_cents) END), 0) >= 100000000000000000) AS ys007_set_unsure FROM (" + uses +
      ") GROUP BY ys007_set_number";
  const std::string notes =
      "SELECT rowid AS ys007_set_at, " + Number(n.number) + " AS ys007_set_number, coalesce(" + settled +
      ", 0) AS ys007_set_settled, coalesce(" + typed_flags + "(NOT " + settled + " OR (typeof(" + n.number +
      ") IN ('text', 'integer') AND " + SqliteSure(n.amount) + ")), 0) AS ys007_set_sure, " + n.amount +
      " IS NULL AS ys007_set_amountless, CASE WHEN " + SqliteSure(n.amount) + " THEN " + SqliteCents(n.amount) +
      " END AS ys007_set_cents FROM " + n.table + " WHERE " + n.where + " AND " + NotNull(m.settled_columns);
  SqliteStatements s;
  s.notes = "CREATE TEMP TABLE ys007_set_notes AS SELECT ys007_set_note.ys007_set_at, ys007_set_note.ys007_set_number, "
            "ys007_set_note.ys007_set_settled, ys007_set_note.ys007_set_sure, coalesce(ys007_set_used.ys007_set_rows, "
            "0) AS ys007_set_rows, coalesce(ys007_set_used.ys007_set_unsure, 0) AS ys007_set_unsure, "
            "coalesce(ys007_set_note.ys007_set_settled AND (ys007_set_note.ys007_set_amountless OR "
            "coalesce(ys007_set_used.ys007_set_total, 0) = ys007_set_note.ys007_set_cents), 0) AS ys007_set_moving "
            "FROM (" + notes + ") AS ys007_set_note LEFT JOIN (" + used +
            ") AS ys007_set_used ON ys007_set_used.ys007_set_number = ys007_set_note.ys007_set_number";
  const std::string control = "(CAST(" + u.number + " AS TEXT) GLOB '*[' || char(1) || '-' || char(31) || ']*' OR instr(CAST(" +
                              u.number + " AS BLOB), x'00') > 0)";
  s.verdict =
      "SELECT (SELECT count(*) FROM temp.ys007_set_notes WHERE ys007_set_settled) = (SELECT count(DISTINCT "
      "ys007_set_number) FROM temp.ys007_set_notes WHERE ys007_set_settled) AND NOT EXISTS (SELECT 1 FROM "
      "temp.ys007_set_notes WHERE NOT ys007_set_sure OR ys007_set_unsure > 0) AND NOT EXISTS (SELECT 1 FROM " +
      u.table + " WHERE " + u.where + " AND " + control +
      "), (SELECT count(*) FROM temp.ys007_set_notes), (SELECT coalesce(sum(ys007_set_rows), 0) FROM "
      "temp.ys007_set_notes WHERE ys007_set_settled), (SELECT count(*) FROM temp.ys007_set_notes WHERE "
      "ys007_set_moving), (SELECT coalesce(sum(ys007_set_rows), 0) FROM temp.ys007_set_notes WHERE ys007_set_moving)";
  const std::string moving_uses = u.where + " AND " + Number(u.number) +
                                  " IN (SELECT ys007_set_number FROM temp.ys007_set_notes WHERE ys007_set_moving) AND " +
                                  found;
  const std::string moving_notes = "rowid IN (SELECT ys007_set_at FROM temp.ys007_set_notes WHERE ys007_set_moving)";
  s.copy_uses = "INSERT INTO " + u.history + " (" + Joined(u.history_columns, ", ") + ") SELECT " +
                Joined(u.columns, ", ", "ys007_set_row.") + " FROM " + u.table + " AS ys007_set_row WHERE " + moving_uses;
  s.delete_uses = "DELETE FROM " + u.table + " AS ys007_set_row WHERE " + moving_uses;
  s.copy_notes = "INSERT INTO " + n.history + " (" + Joined(n.history_columns, ", ") + ") SELECT " +
                 Joined(n.columns, ", ", "ys007_set_row.") + " FROM " + n.table + " AS ys007_set_row WHERE " +
                 moving_notes;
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
  const std::vector<BoundArgument> arguments = Concatenated({&m.notes.bound, &m.uses.bound, &m.notes.bound});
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
    return Agree(counts.notes) && Agree(counts.uses) ? MoveOutcome::kStands : MoveOutcome::kUndone;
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
