/*
 * Decides whether an archive run, finished or broken off, left the database either as it was (S0)
 * or as a clean run leaves it (S1). The constructor copies the database twice, runs the archive on
 * one copy and keeps a snapshot of both. Check then compares the database under test with the two
 * snapshots and with what the run reported, and counts lost and duplicated rows when it matches
 * neither. Rows are encoded to bytes and sorted, so their order in a table plays no part. Edits to
 * the data between runs must go through Change, which keeps the three databases in step.
 */
#include "tests/support/archive_invariant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "engine/archive_run.h"
#include "tests/support/sql.h"
#include "window/archive_window_definition.h"

namespace ys007::testing {
namespace {

// Appends one cell to an encoded row: its kind, the length of its bytes in
// four bytes, the bytes.
void AddCell(std::string& row, const StoredValue& v) {
  // The kind keeps integer 1 apart from text "1", and a null apart from an empty text. The length
  // keeps the cells "a", "bc" apart from "ab", "c". Integer 42 becomes I, the bytes 0 0 0 2, then
  // "42".
  char kind = 'N';
  // Declared outside the switch because bytes is only a view: the digits must live until they are
  // appended.
  std::string number;
  std::string_view bytes;
  switch (v.kind()) {
    case StoredValue::Kind::kNull: break;
    case StoredValue::Kind::kInteger: kind = 'I'; number = std::to_string(v.integer()); bytes = number; break;
    case StoredValue::Kind::kReal:
      kind = 'R';
      // The bit pattern, not a decimal rendering, so two reals match only if they are identical to
      // the last bit; 0.0 and -0.0 differ.
      number = std::to_string(std::bit_cast<std::uint64_t>(v.real()));
      bytes = number;
      break;
    case StoredValue::Kind::kText: kind = 'T'; bytes = v.bytes(); break;
    case StoredValue::Kind::kBlob: kind = 'B'; bytes = v.bytes(); break;
  }
  row += kind;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  // Highest byte first, as CellsOf reads it back: a length of 300 is written 0 0 1 44.
  for (int shift = 24; shift >= 0; shift -= 8) row += static_cast<char>((size >> shift) & 0xff);
  row += bytes;
}

// A row for a failure message, bytes that are not printable as \xNN.
std::string Printable(std::string_view encoded) {
  // The cells keep their kind letter, so a row reads like I42|Tabc.
  std::string s;
  for (const std::string& cell : CellsOf(encoded)) {
    if (!s.empty()) s += "|";
    for (unsigned char c : cell) {
      if (c >= 0x20 && c < 0x7f) {
        s += static_cast<char>(c);
      } else {
        static const char* kHex = "0123456789abcdef";
        s += "\\x";
        s += kHex[c >> 4];
        s += kHex[c & 15];
      }
    }
    // Tested after each cell, so the rest of a long row is never rendered.
    if (s.size() > 100) return s.substr(0, 100) + "...";
  }
  return s;
}

// Rows of `a` that `b` lacks, counted with repetition; both sorted.
std::vector<std::string> OnlyIn(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A row found three times in a and once in b comes out twice. Unsorted input would break
  // set_difference.
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

std::optional<std::size_t> IndexOf(const std::vector<std::string>& columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (SameName(columns[i], name)) return i;
  }
  return std::nullopt;
}

// Scans instead of using the map's own lookup, because the catalogue and the database may spell a
// table differently where SameName still matches. The pointer is into state and lives no longer
// than it.
const TableRows* Find(const DatabaseState& state, std::string_view table) {
  for (const auto& [name, rows] : state) {
    if (SameName(name, table)) return &rows;
  }
  return nullptr;
}

int next_invariant = 0;  // names the copies of each invariant apart

}  // namespace

// Undoes AddCell, except that the kind letter stays in front of the bytes: the integer 42 comes
// back as "I42". Callers that compare cells rely on that letter.
std::vector<std::string> CellsOf(std::string_view row) {
  std::vector<std::string> cells;
  while (row.size() >= 5) {
    std::uint32_t size = 0;
    // Without the cast a byte of 0x80 or more could be sign-extended and spoil the length.
    for (std::size_t i = 1; i <= 4; ++i) size = size << 8 | static_cast<unsigned char>(row[i]);
    cells.push_back(std::string(1, row[0]) + std::string(row.substr(5, size)));
    row.remove_prefix(5 + size);
  }
  return cells;
}

namespace {

// Equal rows give equal digests. std::hash promises the same value only within one execution of
// the program, so digests are not for storing.
RowDigest DigestOf(std::string_view row) { return {std::hash<std::string_view>()(row), row.size()}; }

}  // namespace

// Finds the history columns whose numbers the database hands out itself. Two runs that move the
// same rows may number them differently, so snapshots mask these columns. A history definition is
// found by adding "ls" to the live one's name; live definitions without one are skipped.
NumberedColumns HistoryNumbering(const Catalogue& catalogue) {
  NumberedColumns numbered;
  for (const RowSetDefinition& live : catalogue.definitions()) {
    const RowSetDefinition* history = catalogue.Find(live.name + "ls");
    if (!history) continue;
    for (const ColumnDefinition& c : history->columns) {
      if (c.identity) numbered[history->table].push_back(c.column_name);
    }
  }
  return numbered;
}

// Digests are taken at either depth, the encoded rows only at kRows. A table that cannot be read
// fails the test, and is missing from the result if its SELECT could not even be prepared.
DatabaseState Snapshot(const ScratchDatabase& scratch, Connection& db, Depth depth, const NumberedColumns* left_out) {
  DatabaseState state;
  for (const std::string& table : scratch.Tables(db)) {
    Result<Statement*> all = db.Prepare("SELECT * FROM \"" + table + "\"");
    EXPECT_TRUE(all.ok()) << table << ": " << all.status().message();
    if (!all.ok()) continue;
    TableRows& rows = state[table];
    rows.columns = (*all)->ColumnNames();
    std::vector<bool> leave(rows.columns.size(), false);
    for (const auto& [numbered_table, columns] : left_out ? *left_out : NumberedColumns{}) {
      if (!SameName(numbered_table, table)) continue;
      for (const std::string& column : columns) {
        if (std::optional<std::size_t> i = IndexOf(rows.columns, column)) leave[*i] = true;
      }
    }
    std::string encoded;
    Status read = (*all)->Query({}, [&](SharedRow row) {
      encoded.clear();
      // A column left out is encoded as null rather than dropped, so cell i still belongs to
      // columns[i].
      for (std::size_t i = 0; i < row->size(); ++i) AddCell(encoded, leave[i] ? StoredValue::Null() : row->at(i));
      rows.digests.push_back(DigestOf(encoded));
      if (depth == Depth::kRows) rows.rows.push_back(encoded);
    });
    EXPECT_TRUE(read.ok()) << table << ": " << read.message();
    // A SELECT without ORDER BY promises no order, so equal tables could otherwise compare as
    // different. OnlyIn needs the rows sorted too.
    std::sort(rows.digests.begin(), rows.digests.end());
    std::sort(rows.rows.begin(), rows.rows.end());
  }
  return state;
}

// Works on the encoded rows, so both states must be taken at kRows; from digests alone it would
// find no differing row.
std::string DifferenceBetween(const DatabaseState& a, const DatabaseState& b) {
  std::string text;
  int shown = 0;  // tables whose differing rows are shown, the first few
  auto add = [&text](const std::string& line) { text += (text.empty() ? "" : "; ") + line; };
  for (const auto& [table, rows] : a) {
    auto other = b.find(table);
    if (other == b.end()) {
      add(table + ": only in the first");
      continue;
    }
    if (rows.columns != other->second.columns) add(table + ": the columns differ");
    auto gone = OnlyIn(rows.rows, other->second.rows);
    auto come = OnlyIn(other->second.rows, rows.rows);
    if (gone.empty() && come.empty()) continue;
    std::string line = table + ": " + std::to_string(gone.size()) + " rows only in the first, " +
                       std::to_string(come.size()) + " only in the second";
    // Counts only tables that differ. From the fourth on, the line gives the numbers without a
    // sample row.
    if (shown++ < 3) {
      if (!gone.empty()) line += " (first: " + Printable(gone.front()) + ")";
      if (!come.empty()) line += " (second: " + Printable(come.front()) + ")";
    }
    add(line);
  }
  for (const auto& [table, rows] : b) {
    if (!a.count(table)) add(table + ": only in the second");
  }
  return text.empty() ? "no difference" : text;
}

// Keeps the order of the window's controls. Controls without a data object, or with one the
// catalogue lacks, are passed over; a definition used by two controls is listed twice.
std::vector<const RowSetDefinition*> RowSetsTheRunSaves(const Catalogue& catalogue) {
  std::vector<const RowSetDefinition*> saved;
  // dw_5 ... dw_10 are wf_ys007_006's, which the run does not call.
  const std::set<std::string> vouchers = {"dw_5", "dw_6", "dw_7", "dw_8", "dw_9", "dw_10"};
  for (const ControlDefinition& c : ArchiveWindowDefinition().controls) {
    if (c.data_object.empty() || vouchers.count(c.name)) continue;
    if (const RowSetDefinition* d = catalogue.Find(c.data_object)) saved.push_back(d);
  }
  return saved;
}

const char* ToString(Reported reported) {
  switch (reported) {
    case Reported::kSucceeded: return "success";
    case Reported::kFailed: return "failure";
    case Reported::kRuntimeError: return "runtime error";
    case Reported::kCouldNotStart: return "could not start";
    case Reported::kNothing: return "nothing";
  }
  return "?";
}

const char* ToString(Reached reached) {
  switch (reached) {
    case Reached::kS0: return "S0";
    case Reached::kS1: return "S1";
    case Reached::kNeither: return "neither S0 nor S1";
  }
  return "?";
}

// Also checks that the messages fit the outcome: none after a runtime error, otherwise exactly
// one. A missing outcome fails the test and then counts as a failed run, since an empty optional
// equals no value.
Reported ReportedBy(const RunResult& run) {
  if (run.script.result != 1) {
    EXPECT_TRUE(run.messages.empty()) << "a runtime error showed a message";
    return Reported::kRuntimeError;
  }
  EXPECT_TRUE(run.outcome.has_value()) << "the run ended without an outcome";
  if (run.outcome == ArchiveOutcome::kCommitted) {
    EXPECT_EQ(run.messages, std::vector<std::string>{kArchiveSucceeded});
    return Reported::kSucceeded;
  }
  EXPECT_EQ(run.messages, std::vector<std::string>{kArchiveFailed});
  return Reported::kFailed;
}

Reported ReportedByProgram(const ProgramEnd& end) {
  const std::string& out = end.out;
  const bool succeeded = out.find(kArchiveSucceeded) != std::string::npos;
  const bool failed = out.find(kArchiveFailed) != std::string::npos;
  // A killed program has no exit status to go by, so only what it managed to print counts. Having
  // printed neither message is allowed here and gives kNothing, for which Check accepts S0 as well
  // as S1.
  if (end.killed) {
    EXPECT_FALSE(succeeded && failed) << out;
    return succeeded ? Reported::kSucceeded : failed ? Reported::kFailed : Reported::kNothing;
  }
  switch (end.exit_status) {
    case 0:
      EXPECT_TRUE(succeeded && !failed) << out;
      return Reported::kSucceeded;
    case 1:
      EXPECT_TRUE(failed && !succeeded) << out;
      return Reported::kFailed;
    case 3:
      EXPECT_FALSE(succeeded || failed) << "a runtime error showed a message: " << out;
      return Reported::kRuntimeError;
    default:
      // Any status other than 0, 1, 2 or 3 also lands here: it fails the test and is then treated
      // as a run that could not start.
      EXPECT_EQ(end.exit_status, 2) << out << end.err;
      EXPECT_FALSE(succeeded || failed) << "a run that could not start showed a message: " << out;
      return Reported::kCouldNotStart;
  }
}

// The database must hold the starting data when this is called, since both copies are taken from
// it. It is only read here; the clean run works on a copy.
ArchiveInvariant::ArchiveInvariant(ScratchDatabase& db, const Catalogue& catalogue, std::string company,
                                   Reported clean_run)
    : db_(db),
      catalogue_(catalogue),
      company_(std::move(company)),
      clean_run_(clean_run),
      numbered_(HistoryNumbering(catalogue)) {
  const std::string name = "invariant" + std::to_string(++next_invariant);
  start_ = db_.Sibling(name + "-s0");
  start_->CopyFrom(db_);
  clean_ = db_.Sibling(name + "-s1");
  clean_->CopyFrom(db_);
  {
    // The inner block closes this connection before TakeStates opens its own to the same copy.
    std::unique_ptr<Connection> connection = clean_->Connect();
    if (connection) {
      RunResult clean = PressOnce(*connection, company_);
      EXPECT_EQ(ReportedBy(clean), clean_run_) << "the clean run that makes S1";
    }
  }
  TakeStates();
}

// Runs after construction and after each Change. The pair counts and the other companies' rows are
// derived from s0_, so they have to be renewed together with it.
void ArchiveInvariant::TakeStates() {
  s0_ = TakeState(*start_);
  s1_ = TakeState(*clean_);
  s0_pairs_ = PairRows(s0_);
  s0_others_ = OtherCompanies(s0_);
  // The clean run itself keeps the promise; so then does every state that is S0 or S1.
  EXPECT_EQ(PairRows(s1_), s0_pairs_) << "a clean run lost or duplicated rows";
  EXPECT_EQ(OtherCompanies(s1_), s0_others_) << "a clean run changed another company's rows";
  // A clean run that is expected to fail must leave no trace, which makes S1 the same as S0.
  if (clean_run_ != Reported::kSucceeded) {
    EXPECT_TRUE(s1_ == s0_) << "a clean run that failed changed the database: " << DifferenceBetween(s0_, s1_);
  }
}

// Taken with rows, because the pair counts and difference texts need them. If no connection can be
// made the state is empty.
DatabaseState ArchiveInvariant::TakeState(const ScratchDatabase& db) const {
  std::unique_ptr<Connection> connection = db.Connect();
  if (!connection) return {};
  return Snapshot(db, *connection, Depth::kRows, &numbered_);
}

// The live table's rows in S0 less those in S1: 20 before and 3 after gives 17. Both sizes are
// made signed first, so a table that grew gives a negative number instead of wrapping round. A
// table that lost nothing is listed with 0.
std::map<std::string, std::int64_t> ArchiveInvariant::MovedPerTable() const {
  std::map<std::string, std::int64_t> moved;
  for (const RowSetDefinition& live : catalogue_.definitions()) {
    if (!catalogue_.Find(live.name + "ls")) continue;
    const TableRows* before = Find(s0_, live.table);
    const TableRows* after = Find(s1_, live.table);
    if (before && after) {
      moved[live.table] = static_cast<std::int64_t>(before->rows.size()) - static_cast<std::int64_t>(after->rows.size());
    }
  }
  return moved;
}

// The archive is not run again on the clean copy. The SQL must therefore do to S1 what a clean run
// would make of the changed S0: an edit to rows that the archive moves has to reach them in the
// history table too.
void ArchiveInvariant::Change(std::string_view sql) {
  for (ScratchDatabase* db : {&db_, start_.get(), clean_.get()}) {
    std::unique_ptr<Connection> connection = db->Connect();
    if (connection) Exec(*connection, sql);
  }
  TakeStates();
}

// Goes back to S0 with the edits made through Change, since start_ received them too. A caller
// that keeps its connection open passes it, and the rows are copied through it.
void ArchiveInvariant::Restore(Connection* through) {
  if (through) {
    db_.CopyRowsFrom(*start_, *through);
  } else {
    db_.CopyFrom(*start_);
  }
}

Verdict ArchiveInvariant::Check(Reported reported, Connection* used) {
  Verdict verdict;
  std::unique_ptr<Connection> own;
  Connection* db = used;
  // Uncommitted changes are visible to the connection that made them, so the check goes on through
  // a new one, which sees only what was committed.
  if (used && used->InTransaction()) {
    ADD_FAILURE() << "the run left its connection inside a transaction";
    db = nullptr;  // what it sees is not what is committed
  }
  if (!db) {
    own = db_.Connect();
    if (!own) return verdict;
    db = own.get();
  }
  EXPECT_EQ(db_.IntegrityProblems(*db), "");
  DatabaseState now = Snapshot(db_, *db, Depth::kDigests, &numbered_);

  // Digests are enough to recognise either state. Where S0 and S1 are equal the answer is kS0, as
  // it is tested first.
  verdict.reached = now == s0_ ? Reached::kS0 : now == s1_ ? Reached::kS1 : Reached::kNeither;
  // The rows, to tell what went wrong.
  if (verdict.reached == Reached::kNeither) now = Snapshot(db_, *db, Depth::kRows, &numbered_);
  EXPECT_NE(verdict.reached, Reached::kNeither)
      << "against S0: " << DifferenceBetween(s0_, now) << "\nagainst S1: " << DifferenceBetween(s1_, now);
  // Success demands S1 and any other report S0. After kNothing both will do, because the run may
  // have ended before or after its commit.
  if (reported == Reported::kSucceeded) {
    EXPECT_EQ(verdict.reached, Reached::kS1) << "success was reported";
  } else if (reported != Reported::kNothing) {
    EXPECT_EQ(verdict.reached, Reached::kS0) << ToString(reported) << " was reported";
  }

  // S0 and S1 are known to keep every row once and the other companies' rows.
  if (verdict.reached != Reached::kNeither) return verdict;
  const auto found = PairRows(now);
  for (const auto& [pair, rows] : s0_pairs_) {
    auto here = found.find(pair);
    const std::map<std::vector<std::string>, std::int64_t> none;
    // A pair with no rows now is compared with an empty map, so its rows count as lost. The map is
    // declared outside the expression because now_rows refers to it.
    const auto& now_rows = here == found.end() ? none : here->second;
    std::int64_t lost = 0, duplicated = 0;
    for (const auto& [row, count] : rows) {
      auto it = now_rows.find(row);
      const std::int64_t now_count = it == now_rows.end() ? 0 : it->second;
      // A row counted 2 in S0 and 1 now is one lost; counted 1 and now 3, two duplicated.
      lost += std::max<std::int64_t>(0, count - now_count);
      duplicated += std::max<std::int64_t>(0, now_count - count);
    }
    for (const auto& [row, count] : now_rows) {
      // The loop above saw only rows known from S0. A row S0 never held, such as one with an
      // altered value, is counted here, while its original counts as lost.
      if (!rows.count(row)) duplicated += count;
    }
    EXPECT_EQ(lost, 0) << pair << ": rows lost";
    EXPECT_EQ(duplicated, 0) << pair << ": rows duplicated or made up";
    verdict.lost += lost;
    verdict.duplicated += duplicated;
  }
  EXPECT_EQ(OtherCompanies(now), s0_others_) << "another company's rows changed";
  return verdict;
}

// Starts from whatever the database holds at the call; nothing is restored first. It shows that a
// fault left nothing behind that stops or alters the next run.
void ArchiveInvariant::ExpectCleanRunReachesS1(Connection* through) {
  std::unique_ptr<Connection> own;
  if (!through) {
    own = db_.Connect();
    if (!own) return;
    through = own.get();
  }
  RunResult clean = PressOnce(*through, company_);
  EXPECT_EQ(ReportedBy(clean), clean_run_) << "the clean run after the fault";
  // The rows are read, in a second snapshot, only when the digests differ and the message needs
  // them.
  if (Snapshot(db_, *through, Depth::kDigests, &numbered_) == s1_) return;
  ADD_FAILURE() << "the clean run after the fault did not reach S1: "
                << DifferenceBetween(s1_, Snapshot(db_, *through, Depth::kRows, &numbered_));
}

// Counts the rows of each live table and its history table together, so a correct move leaves
// every count unchanged. A row deleted without being copied drops from 1 to 0, and one copied
// without being deleted rises to 2.
std::map<std::string, std::map<std::vector<std::string>, std::int64_t>> ArchiveInvariant::PairRows(
    const DatabaseState& state) const {
  std::map<std::string, std::map<std::vector<std::string>, std::int64_t>> pairs;
  for (const RowSetDefinition& live : catalogue_.definitions()) {
    const RowSetDefinition* history = catalogue_.Find(live.name + "ls");
    if (!history) continue;
    // The columns a copy carries unchanged: in both layouts, of one type,
    // neither generated by the database nor left out of the insert.
    std::vector<std::pair<std::string, std::string>> carried;  // live column name, history column name
    for (const ColumnDefinition& c : live.columns) {
      std::optional<std::size_t> h = history->ColumnIndex(c.name);
      if (!h) continue;
      const ColumnDefinition& hc = history->columns[*h];
      if (!(hc.type == c.type) || c.identity || hc.identity || !c.updatable || !hc.updatable) continue;
      carried.emplace_back(c.column_name, hc.column_name);
    }
    auto& rows = pairs[live.table];
    auto add = [&rows, &carried](const TableRows* table, bool of_history) {
      if (!table) return;
      std::vector<std::optional<std::size_t>> at;
      for (const auto& [live_name, history_name] : carried) {
        // Looked up once for each table, as the same column can stand at different places in the
        // live and the history table.
        at.push_back(IndexOf(table->columns, of_history ? history_name : live_name));
      }
      for (const std::string& encoded : table->rows) {
        const std::vector<std::string> row = CellsOf(encoded);
        std::vector<std::string> projected;
        for (const std::optional<std::size_t>& i : at) projected.push_back(i ? row[*i] : "(no such column)");
        ++rows[projected];
      }
    };
    add(Find(state, live.table), false);
    add(Find(state, history->table), true);
  }
  return pairs;
}

// Tables without a cgsh column say nothing about a company and are left out. Only columns and rows
// are filled in, so the state passed must have been taken at kRows.
DatabaseState ArchiveInvariant::OtherCompanies(const DatabaseState& state) const {
  DatabaseState others;
  // CellsOf puts the kind letter first, so company 01 is looked for as the text cell "T01".
  const std::string ours = "T" + company_;
  for (const auto& [table, rows] : state) {
    std::optional<std::size_t> company = IndexOf(rows.columns, "cgsh");
    if (!company) continue;
    TableRows& kept = others[table];
    kept.columns = rows.columns;
    for (const std::string& row : rows.rows) {
      if (CellsOf(row)[*company] != ours) kept.rows.push_back(row);
    }
  }
  return others;
}

}  // namespace ys007::testing
