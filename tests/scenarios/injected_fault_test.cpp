// The whole archive run with one failing operation: every operation of the
// run, on the path a run takes in production (rows moved and read again by
// their addresses, reads and saves of many rows grouped as the backend
// groups them, the savepoints around the move groups) and its commit, fails
// in turn over the demo database, which moves rows in every table pair the
// run writes. Each run must end in S0 with the failure message, or with no
// message after a runtime error (exit status 3 of the program), or, where
// the run goes around the failed operation by design (a look-up of row
// addresses, a statement of a move group: the rows take the row path), in
// S1 with success; a clean run afterwards must reach S1
// (support/archive_invariant.h).

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/archive_invariant.h"
#include "tests/support/archive_press.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/scratch_database.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using testing::ArchiveInvariant;
using testing::FaultyConnection;
using testing::Reached;
using testing::Reported;

// "DELETE DYS002", "INSERT DYS002LS", "SELECT DZZ001", "COMMIT": what kind of
// operation a statement is and which table it names first; a statement made
// of several (a move inside the database on PostgreSQL: WITH ... (DELETE
// FROM live ...), ... (INSERT INTO history ...)) is each of its parts.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string OperationOn(const std::string& upper) {
  const std::string kind = upper.substr(0, upper.find(' '));
  std::size_t at = upper.find(kind == "INSERT" ? " INTO " : " FROM ");
  if (at == std::string::npos) return kind;
  at = upper.find_first_not_of(' ', at + 5);
  return kind + " " + upper.substr(at, upper.find_first_of(" (", at) - at);
}

// A copy by INSERT ... SELECT reads the table it copies from as well, a
// CTE's SELECT (the addresses a move in the database gathers) its table, and
// a lateral SELECT (the usage rows each note reads) its own.
std::vector<std::string> OperationsOn(const std::string& sql) {
  const std::string upper = Upper(sql);
  std::vector<std::string> parts;
  if (!upper.starts_with("WITH ")) {
    parts.push_back(OperationOn(upper));
    const std::size_t select = upper.find(") SELECT ");
    if (upper.starts_with("INSERT ") && select != std::string::npos) parts.push_back(OperationOn(upper.substr(select + 2)));
    return parts;
  }
  for (const char* kind : {"(DELETE FROM ", "(INSERT INTO ", "MATERIALIZED (SELECT ", "LATERAL (SELECT "}) {
    for (std::size_t at = upper.find(kind); at != std::string::npos; at = upper.find(kind, at + 1)) {
      parts.push_back(OperationOn(upper.substr(upper.find('(', at) + 1)));
    }
  }
  return parts;
}

class InjectedFaultTest : public testing::DemoDatabaseTest {};

TEST_P(InjectedFaultTest, EveryOperationOfTheWholeRunFailsInTurn) {
  ArchiveInvariant invariant(*db_, *catalogue_, "01");
  const std::vector<const RowSetDefinition*> saved = testing::RowSetsTheRunSaves(*catalogue_);
  ASSERT_EQ(saved.size(), 24u);
  const std::map<std::string, std::int64_t> moved = invariant.MovedPerTable();
  for (const RowSetDefinition* d : saved) {
    if (!d->name.ends_with("ls")) {
      EXPECT_GT(moved.at(d->table), 0) << d->table << ": the scenario moves no row of this pair";
    }
  }

  using Path = FaultyConnection::Path;
  int faults = 0, gone_around = 0;
  std::map<Reported, int> endings;
  std::map<Path, int> on_path;   // the faulted runs whose fault fell on each path
  std::map<Path, int> on_path_as_run;  // of them, as a real run goes
  std::set<std::string> failed;  // the operations that a fault hit, by kind and table
  const auto started = std::chrono::steady_clock::now();
  // One connection serves every run, as in a host that stays open: what a
  // fault leaves in it must not reach the next run.
  std::unique_ptr<Connection> real = db_->Connect();
  ASSERT_TRUE(real);
  // Twice: as a real run goes, where the database moves every demo row the
  // run moves, and with those moves withheld, so that the faults meet the
  // row path's saves as well, which a ledger the statements cannot move
  // takes.
  for (const bool set_moves : {true, false}) {
    SCOPED_TRACE(set_moves ? "as a run goes" : "with the moves by a condition withheld");
    for (int n = 1;; ++n) {
      SCOPED_TRACE("fault at operation " + std::to_string(n));
      invariant.Restore(real.get());
      FaultyConnection faulty(*real);
      if (!set_moves) faulty.WithholdSetMoves();
      faulty.set_fail_at(n);

      const Reported reported = testing::ReportedBy(testing::PressOnce(faulty, "01"));
      const testing::Verdict verdict = invariant.Check(reported, real.get());
      if (!faulty.fired()) {
        EXPECT_EQ(reported, Reported::kSucceeded) << "no fault fired, yet the run failed";
        EXPECT_EQ(verdict.reached, Reached::kS1);
        break;
      }
      ++faults;
      ++endings[reported];
      ++on_path[faulty.failed_path()];
      if (set_moves) ++on_path_as_run[faulty.failed_path()];
      for (const std::string& operation : OperationsOn(faulty.failed_operation())) failed.insert(operation);
      if (faulty.fault_gone_around()) {
        ++gone_around;
        EXPECT_EQ(reported, Reported::kSucceeded)
            << "the run did not take the row path around the failed " << faulty.failed_operation();
      } else {
        EXPECT_NE(reported, Reported::kSucceeded)
            << "a failed " << faulty.failed_operation() << " was reported as success";
      }
      invariant.ExpectCleanRunReachesS1(real.get());
      if (::testing::Test::HasFailure()) break;  // one broken case tells enough
    }
    if (::testing::Test::HasFailure()) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Every step was hit: a read of each live table (history tables are only
  // written), a delete from each live table, an insert into each history
  // table, and the commit.
  EXPECT_TRUE(failed.count("COMMIT"));
  for (const RowSetDefinition* d : saved) {
    const bool history = d->name.ends_with("ls");
    if (!history) {
      EXPECT_TRUE(failed.count("SELECT " + Upper(d->table))) << d->table << " was never read under a fault";
    }
    EXPECT_TRUE(failed.count((history ? "INSERT " : "DELETE ") + Upper(d->table)))
        << d->table << " was never written under a fault";
  }
  // And every path a run takes: the fault fell on each of them at least once.
  for (const Path path : {Path::kMove, Path::kWideningRead, Path::kGroupedRead, Path::kRowWork, Path::kSavepoint,
                          Path::kStatement, Path::kSetMove, Path::kCommit}) {
    EXPECT_GT(on_path[path], 0) << "no fault fell on the path " << FaultyConnection::PathName(path);
  }
  EXPECT_GT(on_path_as_run[Path::kSetMove], 0) << "no fault fell on the moves by a condition of a real run";
  std::printf("[ figures  ] %s: %d faults injected in %.1f s, %d ended in S0 with \"数据转储失败!\", %d in S0 after a "
              "runtime error, %d in S1 around the failed operation; the run without a fault ended in S1\n",
              GetParam().name.c_str(), faults, seconds, endings[Reported::kFailed], endings[Reported::kRuntimeError],
              gone_around);
  for (int p = 0; p < FaultyConnection::kPaths; ++p) {
    const Path path = static_cast<Path>(p);
    std::printf("[ figures  ] %s: faults on the path %s: %d (%d as a run goes)\n", GetParam().name.c_str(),
                FaultyConnection::PathName(path), on_path[path], on_path_as_run[path]);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, InjectedFaultTest, ::testing::ValuesIn(testing::TestEngines()), testing::TestEngineName());

}  // namespace
}  // namespace ys007
