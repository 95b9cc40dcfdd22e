// The benchmark's set-based baseline: it must move exactly what an archive run
// moves, or the benchmark compares the program with the wrong work.

#include "bench/support/set_based_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "host/database_url.h"
#include "host/demo_data.h"
#include "host/schema_script.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using bench::AllArchiveSteps;
using bench::RunSetBasedArchive;
using bench::SetBasedRun;
using bench::SqliteSetBasedDialect;
using testing::Scalar;

// Gives each test its own demo ledger, a SQLite file in the fixture's directory. db_ is declared
// last and so destroyed first: the connection goes before the directory that holds its file.
class SetBasedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto catalogue = Catalogue::LoadBuiltIn();
    ASSERT_TRUE(catalogue.ok()) << catalogue.status().message();
    catalogue_ = std::make_unique<Catalogue>(std::move(catalogue).value());
    OpenDemoLedger("ledger.sqlite");
  }

  // Replaces db_ with a connection to a new file, so a test can start again from a ledger nothing
  // has been moved in. The schema has to exist before the demo rows are written.
  void OpenDemoLedger(const std::string& file) {
    auto opened = OpenDatabase("sqlite:" + dir_.File(file).string(), {.create_if_missing = true});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    testing::Exec(*db_, SqliteSchemaScript(*catalogue_));
    Status written = WriteDemoData(*db_);
    ASSERT_TRUE(written.ok()) << written.message();
  }

  // The keys are the names as SchemaTables spells them, live and history tables alike, so
  // comparing two of these maps also catches a change in a table that was not expected to change.
  std::map<std::string, std::int64_t> Counts() {
    std::map<std::string, std::int64_t> counts;
    for (const std::string& table : SchemaTables(*catalogue_)) {
      counts[table] = Scalar(*db_, "SELECT count(*) FROM " + table);
    }
    return counts;
  }

  TempDir dir_;
  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<Connection> db_;
};

// The figures are those the demo ledger's header promises an archive run.
TEST_F(SetBasedArchiveTest, MovesWhatTheDemoLedgerSaysAnArchiveMoves) {
  struct Case {
    const char* company;
    std::map<std::string, std::int64_t> moved;
  };
  const Case cases[] = {
      {"01",
       {{"DYS002", 17},
        {"DYS005", 5},
        {"DYS021", 8},
        {"DYS013", 6},
        {"DYS008", 8},
        {"DYS014", 11},
        {"DYS015", 3},
        {"DYS016", 4},
        {"DYS009", 7},
        {"DYS017", 5},
        {"DYS018", 5},
        {"DYS020", 12}}},
      {"02",
       {{"DYS002", 16},
        {"DYS005", 4},
        {"DYS021", 6},
        {"DYS013", 5},
        {"DYS008", 7},
        {"DYS014", 8},
        {"DYS015", 2},
        {"DYS016", 3},
        {"DYS009", 3},
        {"DYS017", 2},
        {"DYS018", 2},
        {"DYS020", 8}}},
  };
  // Written out because the suffix is ls in some names and LS in others. The spelling must match
  // the keys of Counts(): a name differing only in case would add a new entry to expected and fail
  // the comparison.
  const std::map<std::string, std::string> history_of = {
      {"DYS002", "DYS002ls"}, {"DYS005", "DYS005ls"}, {"DYS021", "DYS021ls"}, {"DYS013", "DYS013LS"},
      {"DYS008", "DYS008ls"}, {"DYS014", "DYS014ls"}, {"DYS015", "DYS015ls"}, {"DYS016", "DYS016ls"},
      {"DYS009", "DYS009ls"}, {"DYS017", "DYS017LS"}, {"DYS018", "DYS018LS"}, {"DYS020", "DYS020ls"}};
  for (const Case& c : cases) {
    // In a shared ledger the rows moved for 01 would still lie in the history tables when the
    // checks at the end of the loop look there during 02.
    OpenDemoLedger(std::string("ledger-") + c.company + ".sqlite");
    const std::map<std::string, std::int64_t> before = Counts();
    Result<SetBasedRun> run =
        RunSetBasedArchive(*db_, *catalogue_, SqliteSetBasedDialect(), c.company, AllArchiveSteps());
    ASSERT_TRUE(run.ok()) << c.company << ": " << run.status().message();
    // Comparing whole maps also fails on a reported table that c.moved does not list, even one
    // with zero rows.
    std::map<std::string, std::int64_t> reported;
    for (const bench::StepRun& step : run->steps) {
      for (const bench::MovedRows& m : step.moved) reported[m.table] = m.rows;
    }
    EXPECT_EQ(reported, c.moved) << c.company;
    // For 01, DYS002 must lose 17 rows and DYS002ls gain 17. Tables outside c.moved must keep
    // their count.
    std::map<std::string, std::int64_t> expected = before;
    for (const auto& [live, rows] : c.moved) {
      expected[live] -= rows;
      expected[history_of.at(live)] += rows;
    }
    EXPECT_EQ(Counts(), expected) << c.company;
    // Only the company's own rows leave, and the history copy of an invoice
    // leaves out the column the history row set never writes.
    const std::string other = std::string(c.company) == "01" ? "02" : "01";
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS002ls WHERE CGSH = '" + other + "' AND CKJN >= '2023'"), 0);
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS013LS WHERE CKHDM2 IS NOT NULL"), 0);
  }
}

TEST_F(SetBasedArchiveTest, ACopyThatFailsLeavesEveryTableAsItWas) {
  // The last pair's copy hits a key the history table holds already, after
  // every other pair has moved its rows.
  testing::Exec(*db_,
                "INSERT INTO DYS020ls SELECT * FROM DYS020 WHERE CGSH = '01' AND strftime('%Y', DCZRQ) <> '2026' "
                "ORDER BY DCZRQ LIMIT 1");
  // Counted after the INSERT, so the planted history row is part of the state the run must leave.
  const std::map<std::string, std::int64_t> before = Counts();
  Result<SetBasedRun> run = RunSetBasedArchive(*db_, *catalogue_, SqliteSetBasedDialect(), "01", AllArchiveSteps());
  ASSERT_FALSE(run.ok());
  EXPECT_NE(run.status().message().find("DYS020ls"), std::string::npos) << run.status().message();
  // A closed transaction alone could also mean a commit; the unchanged counts then show that the
  // earlier moves were undone.
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Counts(), before);
}

TEST_F(SetBasedArchiveTest, RefusesACompanyWithoutLedgerParameters) {
  const std::map<std::string, std::int64_t> before = Counts();
  Result<SetBasedRun> run = RunSetBasedArchive(*db_, *catalogue_, SqliteSetBasedDialect(), "09", AllArchiveSteps());
  ASSERT_FALSE(run.ok());
  // The code tells this refusal from a statement that failed on the way.
  EXPECT_EQ(run.status().code(), Status::Code::kNotFound);
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Counts(), before);
}

}  // namespace
}  // namespace ys007
