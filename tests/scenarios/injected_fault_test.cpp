// The whole archive run with one failing operation: every statement of the
// run, and its commit, fails in turn over the demo database, which moves rows
// in every table pair the run writes. Each run must end in S0 with the
// failure message, or with no message after a runtime error (exit status 3
// of the program), and a clean run afterwards must reach S1
// (support/archive_invariant.h).

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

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
// operation a statement is and which table it names first.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string OperationOn(const std::string& sql) {
  const std::string upper = Upper(sql);
  const std::string kind = upper.substr(0, upper.find(' '));
  std::size_t at = upper.find(kind == "INSERT" ? " INTO " : " FROM ");
  if (at == std::string::npos) return kind;
  at = upper.find_first_not_of(' ', at + 5);
  return kind + " " + upper.substr(at, upper.find_first_of(" (", at) - at);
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

  int faults = 0;
  std::map<Reported, int> endings;
  std::set<std::string> failed;  // the operations that a fault hit, by kind and table
  // One connection serves every run, as in a host that stays open: what a
  // fault leaves in it must not reach the next run.
  std::unique_ptr<Connection> real = db_->Connect();
  ASSERT_TRUE(real);
  for (int n = 1;; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    invariant.Restore(real.get());
    FaultyConnection faulty(*real);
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
    failed.insert(OperationOn(faulty.failed_operation()));
    EXPECT_NE(reported, Reported::kSucceeded) << "a failed " << faulty.failed_operation() << " was reported as success";
    invariant.ExpectCleanRunReachesS1(real.get());
    if (::testing::Test::HasFailure()) break;  // one broken case tells enough
  }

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
  std::printf("[ figures  ] %s: %d faults injected, %d ended in S0 with \"数据转储失败!\", %d in S0 after a runtime "
              "error; the run without a fault ended in S1\n",
              GetParam().name.c_str(), faults, endings[Reported::kFailed], endings[Reported::kRuntimeError]);
}

INSTANTIATE_TEST_SUITE_P(Engines, InjectedFaultTest, ::testing::ValuesIn(testing::TestEngines()), testing::TestEngineName());

}  // namespace
}  // namespace ys007
