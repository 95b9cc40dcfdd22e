// The whole archive of a ledger with the quirks real ledgers have, run once
// with every step the database can carry out moved there and once with the
// row addresses hidden, so that every row takes the row path, must leave
// every table alike, value for value and stored type for stored type, row
// for row in the order of the ids the database generates, and tell the same
// counts, kept-back rows and outcome.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/archive_press.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/run_tally.h"
#include "tests/support/sql.h"
#include "tests/support/stored_tables.h"

namespace ys007::testing {
namespace {

// Rows added to the demo for the step that moves each pair, with the
// quirks that step's rules must meet alike on both ways.
std::string QuirkRows(SqlDialect dialect) {
  const bool sqlite = dialect == SqlDialect::kSqlite;
  std::string s;
  // Balances: a company code and a key with trailing blanks, a year of
  // another company, NULL amounts.
  s += "INSERT INTO DYS002 (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc, NQCYE1) VALUES ('01 ', 'Q1 ', '2025', 'M', '应收', "
       "NULL), ('01', 'Q2', '2026', 'M', 'x', 1.5), ('02', 'Q1', '2025', 'M', 'x', 0.1);\n";
  if (sqlite) s += "INSERT INTO DYS002 (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc) VALUES ('01', 'Q3', 2024, 'M', 'y');\n";
  // Notes: settled notes used up exactly by usage rows of several storage
  // classes (0.1 + 0.2 in reals is a note of 0.30), one not used up, a
  // padded note number with padded usage rows, a note without an amount,
  // another company's notes of the same numbers, a note not settled. On
  // SQLite the usage rows live in tables without declared types, so that
  // each amount keeps the class it was written in (text among them), with
  // a note numbered by an integer and a usage row padded beyond its column,
  // which no note's read finds.
  if (sqlite) {
    for (const char* table : {"DYS021", "DYS021ls"}) {
      const std::string t = table;
      s += "CREATE TABLE quirk_copy AS SELECT * FROM " + t + "; DROP TABLE " + t + "; CREATE TABLE " + t +
           " (CGSH, CKHDM, CKHMC, CPJH, CFPH, NFPJE, DCZRQ, CCZR, PJSRRQ, PRIMARY KEY (CGSH, CPJH, CFPH, DCZRQ)); "
           "INSERT INTO " + t + " SELECT * FROM quirk_copy; DROP TABLE quirk_copy;\n";
    }
    s += "CREATE INDEX DYS021_CGSH_CPJH ON DYS021 (CGSH, CPJH);\n";
  }
  s += "INSERT INTO DYS005 (CGSH, CKHMC, CPJH, NHPJE, lhxbs, DCZRQ) VALUES ('01', '票据甲', 'QN1', 0.30, 1, "
       "'2025-03-08 09:30:00.250000'), ('01', 'x', 'QN2', 20.50, 1, NULL), ('01', 'x', 'QN3', 10, 1, NULL), "
       "('01', 'x', 'QN4 ', 5, 1, NULL), ('01', 'x', 'QN5', NULL, 1, NULL), ('01', 'x', 'QN6', 7, 0, NULL), "
       "('02', 'x', 'QN1', 0.30, 1, NULL), ('02', 'x', 'QN2', 5, 1, NULL);\n"
       "INSERT INTO DYS021 (CGSH, CKHMC, CPJH, CFPH, NFPJE, DCZRQ) VALUES ('01', '发票', 'QN1', 'F1', 0.1, "
       "'2025-03-08 11:10:00.123456'), ('01', 'x', 'QN1', 'F2', 0.2, '2025-03-08 11:10:00'), "
       "('01', 'x', 'QN2', 'F1', '12.50', '2025-03-08 11:10:00'), ('01', 'x', 'QN2', 'F2', 8, '2025-03-08 11:10:00'), "
       "('01', 'x', 'QN2', 'F3', NULL, '2025-03-08 11:10:00'), ('01', 'x', 'QN3', 'F1', 4, '2025-03-08 11:10:00'), "
       "('01', 'x', 'QN4', 'F1', 3, '2025-03-08 11:10:00'), ('01', 'x', 'QN4  ', 'F2', 2, '2025-03-08 11:10:00'), "
       "('01', 'x', 'QN5', 'F1', 7, '2025-03-08 11:10:00'), ('01', 'x', 'QN6', 'F1', 7, '2025-03-08 11:10:00'), "
       "('02', 'x', 'QN1', 'F1', 0.1, '2025-03-08 11:10:00'), ('02', 'x', 'QN2', 'F1', '5', '2025-03-08 11:10:00');\n";
  if (sqlite) {
    s += "INSERT INTO DYS005 (CGSH, CPJH, NHPJE, lhxbs) VALUES ('01', '12345', '2.50', 1);\n"
         "INSERT INTO DYS021 (CGSH, CPJH, CFPH, NFPJE, DCZRQ) VALUES ('01', 12345, 'F1', 1.25, '2025-03-08 11:10:00'), "
         "('01', '12345 ', 'F2', '1.25', '2025-03-08 11:10:00'), "
         "('01', 'QN4        ', 'F9', 100, '2025-03-08 11:10:00');\n";
  }
  return s;
}

// The history tables whose rows must have moved in the database, by the
// statements' own table names; the rest of the run may take the row path.
const char* const kMovedInServer[] = {"dys002ls", "dys005ls", "dys021ls"};

class StepsInServerTest : public ::testing::TestWithParam<TestEngine>, protected DemoDatabase {
 protected:
  void SetUp() override { OpenDemo(GetParam()); }
  Engine engine() const { return db_->dialect() == SqlDialect::kSqlite ? Engine::kSqlite : Engine::kPostgresql; }
};

INSTANTIATE_TEST_SUITE_P(Engines, StepsInServerTest, ::testing::ValuesIn(TestEngines()), TestEngineName());

struct Way {
  std::map<std::string, std::vector<std::string>> tables;
  RunTally tally;
  std::vector<RunResult> runs;
  std::vector<std::string> statements;  // lower case, as run
};

TEST_P(StepsInServerTest, EveryStepLeavesTheLedgerAsTheRowPathDoes) {
  {
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    Exec(*db, "BEGIN;" + QuirkRows(db_->dialect()) + "COMMIT;");
  }
  std::unique_ptr<ScratchDatabase> copy = db_->Sibling("row-path");
  copy->CopyFrom(*db_);
  Way ways[2];  // in the database, row by row
  for (const bool row_path : {false, true}) {
    Way& way = ways[row_path];
    std::unique_ptr<Connection> connection = (row_path ? *copy : *db_).Connect();
    ASSERT_TRUE(connection);
    FaultyConnection watched(*connection);
    if (row_path) watched.HideAddresses();
    watched.set_before_operation([&way](int, const std::string& sql) {
      std::string lower = sql;
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      way.statements.push_back(std::move(lower));
    });
    for (const char* company : {"01", "02"}) {
      OpenWindow window(watched, company);
      window.host().ObserveRuns(&way.tally);
      way.runs.push_back(window.Press());
    }
    way.tables = LedgerTables(*connection, engine());
  }
  for (const char* history : kMovedInServer) {
    const auto moved = std::count_if(ways[0].statements.begin(), ways[0].statements.end(), [&](const std::string& sql) {
      return sql.find("ys007_set_") != std::string::npos && sql.find(history) != std::string::npos;
    });
    EXPECT_GE(moved, 1) << history << " did not move in the database";
    EXPECT_TRUE(std::none_of(ways[1].statements.begin(), ways[1].statements.end(),
                             [](const std::string& sql) { return sql.find("ys007_set_") != std::string::npos; }));
  }
  for (const Way& way : ways) {
    EXPECT_EQ(std::count(way.statements.begin(), way.statements.end(), "rollback to savepoint ys007_set_move"), 0)
        << "a move in the database was undone";
  }
  ASSERT_EQ(ways[0].runs.size(), ways[1].runs.size());
  for (std::size_t r = 0; r < ways[0].runs.size(); ++r) {
    EXPECT_EQ(ways[0].runs[r].outcome, ArchiveOutcome::kCommitted) << "run " << r;
    EXPECT_EQ(ways[0].runs[r].outcome, ways[1].runs[r].outcome) << "run " << r;
    EXPECT_EQ(ways[0].runs[r].messages, ways[1].runs[r].messages) << "run " << r;
    EXPECT_EQ(ways[0].runs[r].diagnostics, ways[1].runs[r].diagnostics) << "run " << r;
  }
  EXPECT_EQ(ways[0].tally.told, ways[1].tally.told);
  EXPECT_EQ(ways[0].tally.read, ways[1].tally.read);
  EXPECT_EQ(ways[0].tally.deleted, ways[1].tally.deleted);
  EXPECT_EQ(ways[0].tally.inserted, ways[1].tally.inserted);
  ExpectSameTables(ways[0].tables, ways[1].tables, "in the database", "row by row", GetParam().name);
}

}  // namespace
}  // namespace ys007::testing
