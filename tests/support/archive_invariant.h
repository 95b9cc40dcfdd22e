// ArchiveInvariant: the promise of the archive run, checked after anything
// that may have gone wrong during one.
//
// Before the run the database is in state S0. S1 is what a clean run of the
// same company leaves: it is found by a clean run on a copy of S0. Whatever
// happened in between (a failed statement, a trigger, a lock, a full disk, a
// killed process, a second run), afterwards:
//
//   - every row of every table is byte for byte as in S0 or as in S1, the
//     whole database being one or the other (but for the numbers the
//     database hands out to history copies, HistoryNumbering below);
//   - S1 exactly when success was reported, S0 when failure, a runtime error
//     or a run that could not start was;
//   - for every table pair, the live and history rows together are the
//     original ones, none lost and none twice (a history copy is compared by
//     the columns it carries from its live row);
//   - the rows of every other company are as in S0;
//   - the engine's own consistency check passes;
//   - the connection the run used, when the test holds it, is outside any
//     transaction;
//   - a following clean run reaches S1 (ExpectCleanRunReachesS1, once the
//     test has taken its fault away).
//
// A failing expectation names the tables that differ. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/data/database.h"
#include "tests/support/archive_press.h"
#include "tests/support/scratch_database.h"
#include "tests/support/ys007_process.h"

namespace ys007::testing {

// The rows of one table. Each row is compared by a digest of its cells, each
// cell's storage class and exact bytes (a 64-bit hash and the length); a full snapshot also
// keeps the rows themselves, as one string of their cells (CellsOf takes it
// apart). Both lists are sorted: the order of a read is the database's.
using RowDigest = std::pair<std::uint64_t, std::uint64_t>;
struct TableRows {
  std::vector<std::string> columns;
  std::vector<RowDigest> digests;
  std::vector<std::string> rows;  // full snapshots only
  bool operator==(const TableRows& other) const { return columns == other.columns && digests == other.digests; }
};
std::vector<std::string> CellsOf(std::string_view row);
// By table name as the database spells it.
using DatabaseState = std::map<std::string, TableRows>;

// The columns whose values the database hands out to the history copies a
// run inserts (identity columns), by table. The number a copy gets follows
// the order in which the run read its rows, which is the database's to
// choose, and PostgreSQL's numbering goes on counting through a rollback; so
// states are compared with those values left out (read as null).
using NumberedColumns = std::map<std::string, std::vector<std::string>>;
NumberedColumns HistoryNumbering(const Catalogue& catalogue);

enum class Depth { kDigests, kRows };
DatabaseState Snapshot(const ScratchDatabase& scratch, Connection& db, Depth depth = Depth::kRows,
                       const NumberedColumns* left_out = nullptr);
// "DYS002: 17 rows only in the first, 0 only in the second; ..." for failure
// messages, from two full snapshots.
std::string DifferenceBetween(const DatabaseState& a, const DatabaseState& b);

// The definitions of the row sets the archive run saves, in the order of the
// window's controls: every pair but the vouchers' (dw_5 to dw_10).
std::vector<const RowSetDefinition*> RowSetsTheRunSaves(const Catalogue& catalogue);

// What a run told the user; kNothing for a process killed before it said
// anything, after which either state is right.
enum class Reported { kSucceeded, kFailed, kRuntimeError, kCouldNotStart, kNothing };
const char* ToString(Reported reported);
inline void PrintTo(Reported reported, std::ostream* out) { *out << ToString(reported); }

// Of a press in this process: also expects exactly the one message that goes
// with the outcome ("数据转储成功!" or "数据转储失败!"), and none after a
// runtime error.
Reported ReportedBy(const RunResult& run);
// Of the ys007 program: its exit status (0, 1, 3 or 2) and its standard
// output, which must hold the matching message, or none for 2 and 3. A
// process that was killed reported what its output holds, if anything.
Reported ReportedByProgram(const ProgramEnd& end);

enum class Reached { kS0, kS1, kNeither };
const char* ToString(Reached reached);
inline void PrintTo(Reached reached, std::ostream* out) { *out << ToString(reached); }

// What one check found, for the figures a test prints.
struct Verdict {
  Reached reached = Reached::kNeither;
  std::int64_t lost = 0;        // original rows in neither table of their pair
  std::int64_t duplicated = 0;  // rows found more often than they were there
};

class ArchiveInvariant {
 public:
  // S0 is `db` as it is now, S1 what a clean run of `company` makes of a
  // copy of it, which must report `clean_run`; a clean run that fails must
  // leave S0, so that S1 is S0 then. `db` and `catalogue` must outlive the
  // invariant.
  ArchiveInvariant(ScratchDatabase& db, const Catalogue& catalogue, std::string company,
                   Reported clean_run = Reported::kSucceeded);

  const DatabaseState& s0() const { return s0_; }
  const DatabaseState& s1() const { return s1_; }
  // Rows that leave each live table in a clean run, by table.
  std::map<std::string, std::int64_t> MovedPerTable() const;

  // Applies a change that moves no row (a trigger, a renamed table, and the
  // change that undoes it) to the database and to the copies that hold S0
  // and S1 alike, and takes both states again.
  void Change(std::string_view sql);
  // Sets the database back to S0: through `through`, an open connection to
  // it, when given (the tables must have no triggers then); otherwise no
  // connection to it may be open.
  void Restore(Connection* through = nullptr);

  // Checks everything above but the following clean run. `used` is the
  // connection the run went through, when the test holds it; the database is
  // read through it when it is outside any transaction, as it must be.
  Verdict Check(Reported reported, Connection* used = nullptr);
  // Presses the archive button once more, cleanly, through `through` (the
  // connection the faulty run used, say) or a new connection, and expects S1.
  void ExpectCleanRunReachesS1(Connection* through = nullptr);

 private:
  // The rows of every table pair, live and history together, reduced to the
  // columns a history copy carries, each with how often it is there.
  std::map<std::string, std::map<std::vector<std::string>, std::int64_t>> PairRows(const DatabaseState& state) const;
  DatabaseState OtherCompanies(const DatabaseState& state) const;
  DatabaseState TakeState(const ScratchDatabase& db) const;
  // Takes S0 and S1 from their copies.
  void TakeStates();

  ScratchDatabase& db_;
  const Catalogue& catalogue_;
  std::string company_;
  Reported clean_run_;
  NumberedColumns numbered_;
  std::unique_ptr<ScratchDatabase> start_;  // S0, to restore from
  std::unique_ptr<ScratchDatabase> clean_;  // S1
  DatabaseState s0_, s1_;
  // Of S0, which S1 must match as well.
  std::map<std::string, std::map<std::vector<std::string>, std::int64_t>> s0_pairs_;
  DatabaseState s0_others_;
};

}  // namespace ys007::testing
