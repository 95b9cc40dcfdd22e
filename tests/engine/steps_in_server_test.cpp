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
  // Invoices: keys padded on either side, receipts and lines inserted in
  // turn so that the ids of their copies show the order they go in, those
  // of an invoice that stays, of another company under the same key, with a
  // padded company code, a null key or more blanks than the column holds
  // (found by no read on SQLite; PostgreSQL drops the blanks too many).
  const std::string blanks16(16, ' ');
  s += "INSERT INTO DYS013 (CFPH, CGSH, LHXBS, CKHMC, NHJJE, DFPRQ) VALUES ('Q11', '01', 1, '发票', 10.5, "
       "'2025-01-02 03:04:05.123456'), ('Q10 ', '01', 1, NULL, 1, NULL), ('Q12', '01', 0, 'x', NULL, NULL), "
       "('Q10', '02', 1, 'y', 2, NULL);\n";
  s += "INSERT INTO DYS008 (CGSH, CFPH, CSKPJH, NJE, DCZRQ, CKHMC) VALUES ('01', 'Q11', 'R1', 1, "
       "'2025-02-03 04:05:06.654321', '收款'), ('01', 'Q10', 'R2', 2.5, NULL, NULL), ('01', 'Q11 ', 'R3', '3.10', "
       "NULL, NULL), ('01', 'Q10  ', 'R4', 4, NULL, NULL), ('02', 'Q10', 'R5', 5, NULL, NULL), ('01', 'Q12', 'R6', 6, "
       "NULL, NULL), ('01 ', 'Q11', 'R7', 7, NULL, NULL), ('01', NULL, 'R8', 8, NULL, NULL), ('01', 'Q10', 'R9', 9, "
       "NULL, NULL), ('03', 'Q11', 'R10', 10, NULL, NULL), ('01', 'Q11', 'R11', 11.25, NULL, NULL), ('01', 'Q10" +
       blanks16 + "', 'R12', 12, NULL, NULL);\n";
  s += "INSERT INTO DYS014 (CFPH, CCPH, CGSH, NRCDJ, NRCSL) VALUES ('Q11', 'P2', '01', 1, '2.50'), ('Q10 ', 'P1', "
       "'01', 2, 3), ('Q11 ', 'P1', '01', 3.5, NULL), ('Q10', 'P3', '01', NULL, 1), ('Q12', 'P1', '01', 1, 1), ('Q10', "
       "'P1', '02', 1, 1), ('Q10', 'P2', '03', 1, 1);\n";
  // Claims: two settled claims of one detail code ('K1' and 'K1 '), whose
  // receipts move once, in turn with another code's; the receipts of a
  // claim that stays, of another company, of no code, and of a code with
  // more blanks than the column holds.
  s += "INSERT INTO DYS015 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, CMXMC, NZQJE, NHXBS) VALUES ('01', '2025-05-01 00:00:00', "
       "'01', 901, 'K1', '保证金', 10, 1), ('01', '2025-05-02 00:00:00', '01', 902, 'K1 ', NULL, 20.5, 1), ('01', "
       "'2025-05-03 00:00:00', '01', 903, 'K3', NULL, NULL, 1), ('01', '2025-05-04 00:00:00', '01', 904, 'K2', NULL, "
       "5, 0), ('02', '2025-05-05 00:00:00', '01', 905, 'K3', NULL, 5, 0);\n";
  s += "INSERT INTO DYS016 (CGSH, CMXDM, CBZ, NSKJE, DCZRQ) VALUES ('01', 'K1', 'B1', 1, '2025-06-01 01:02:03.000001'), "
       "('01', 'K3', 'B2', 2, NULL), ('01', 'K1 ', 'B3', '3.30', NULL), ('01', 'K3 ', 'B4', 4, NULL), ('01', 'K2', "
       "'B5', 5, NULL), ('02', 'K1', 'B6', 6, NULL), ('02', 'K3', 'B7', 7, NULL), ('01', NULL, 'B8', 8, NULL), ('01', "
       "'K1', 'B9', 9.99, NULL), ('01', 'K1  ', 'B10', 10, NULL), ('01 ', 'K3', 'B11', 11, NULL);\n";
  return s;
}

// The history tables whose rows must have moved in the database, by the
// statements' own table names; the rest of the run may take the row path.
const char* const kMovedInServer[] = {"dys002ls", "dys013ls", "dys008ls", "dys014ls", "dys015ls", "dys016ls"};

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
    watched.RecordOperations(way.statements);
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
