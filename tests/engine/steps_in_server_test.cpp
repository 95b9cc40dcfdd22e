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

  // Dated pairs (01 is in 2026, 02 in 2025; 03 is not archived): dates of the
  // current year, the last and the next, at the years' boundaries and with
  // microseconds, NULL, a padded company code; dates as text in every form
  // read and in forms that read as no date (kept back) on SQLite, and the
  // dates PostgreSQL holds beyond them; DYS017's figures that convert, as
  // integers, reals and decimals, and that would lose a value (kept back).
  const auto bill = [&s](const char* company, const char* chppjh, const char* drq) {
    s += std::string("INSERT INTO DYS009 (CGSH, DRQ, CKHDM, CKHMC, CHPPJH, CYPJH, NHPJE, NZZPZBH) VALUES ('") +
         company + "', " + drq + ", 'QK', '票据', '" + chppjh + "', 'Y', 12.5, 7);\n";
  };
  bill("01", "D01", "'2026-03-01 00:00:00'");
  bill("01", "D02", "'2025-06-30 12:00:00'");
  bill("01", "D03", "'2025-12-31 23:59:59.999999'");
  bill("01", "D04", "'2026-01-01 00:00:00'");
  bill("01", "D05", "'2026-12-31 23:59:59.999999'");
  bill("01", "D06", "'2027-01-01 00:00:00'");
  bill("01", "D07", "NULL");
  bill("01 ", "D08", "'2024-02-29 08:00:00.5'");
  bill("02", "D09", "'2026-01-01 00:00:00'");
  bill("02", "D10", "'2025-12-31 23:59:59.999999'");
  bill("03", "D11", "'2020-01-01 00:00:00'");
  if (sqlite) {
    int n = 0;
    for (const char* drq : {"'2025-13-01 00:00:00'", "'2025-02-29'", "'2025-06-30T10:00:00'", "'2025-06-30 10:00'",
                            "'2025-06-30'", "20250630", "' 2025-06-30'", "'2025-06-30 10:00:00.1234567'",
                            "'2026-06-30T10:00:00'", "'2025-06-30 24:00:00'", "2025.5", "'2025-06-30 10:00:00.'",
                            "'0000-06-30'", "'2025-06-30 10:00:00Z'", "'2024-02-29T23:59'"}) {
      bill("01", ("S" + std::to_string(++n)).c_str(), drq);
    }
  } else {
    bill("01", "P1", "'infinity'");
    bill("01", "P2", "'0044-03-15 00:00:00 BC'");
    bill("01", "P3", "'0001-01-01 00:00:00'");
  }
  s += "INSERT INTO DYS020 (CGSH, CKHDM, CKHMC, NYE, DCZRQ) VALUES ('01', 'QK1', '客户', 1, '2025-06-30 23:00:00.1'), "
       "('01', 'QK1', '客户', 2, '2025-06-30 23:00:00.25'), ('01', 'QK1', '客户', 3, '2026-06-30 23:00:00.1'), "
       "('02', 'QK1', NULL, 4.25, '2024-12-31 23:59:59.999999'), ('02', 'QK2', NULL, NULL, '2025-01-01 00:00:00');\n";
  s += "INSERT INTO DYS018 (CGSH, CPJH, CZHBSR, CZRDW, DCZRQ) VALUES ('01', 'E1', '背书人', 'x', '2025-01-01 00:00:00'), "
       "('01', 'E2', 'y', 'x', '2026-05-01 00:00:00'), ('01', 'E3', 'y', 'x', NULL), "
       "('02', 'E1', NULL, NULL, '2027-01-01 00:00:00');\n";
  const auto note = [&s](const char* company, const char* cpjh, const std::string& figures, const char* dczrq) {
    s += std::string("INSERT INTO DYS017 (CGSH, CPJH, NDQMZ, NTXL, NTXX, NTXJE, NTXQ, DCZRQ) VALUES ('") + company +
         "', '" + cpjh + "', " + figures + ", '" + dczrq + "');\n";
  };
  note("01", "Q01", "100, 25, 3, -7, NULL", "2025-03-04 05:06:07");
  note("01", "Q02", "9999999999999999, -5, 0, 1, NULL", "2024-01-01 00:00:00");
  note("01", "Q03", "1234.5, 26, 12345678901.23, 0.1, NULL", "2025-01-01 00:00:00");
  note("01", "Q04", "1, 123, 1, 1, NULL", "2025-01-01 00:00:00");               // NTXL too long
  note("01", "Q05", "1, -10, 1, 1, NULL", "2025-01-01 00:00:00");               // NTXL too long
  note("01", "Q06", "1, 1, 123456789012.34, 1, NULL", "2025-01-01 00:00:00");   // NTXX too long
  note("01", "Q07", "1, 1, 1, 1, 30", "2025-01-01 00:00:00");                   // NTXQ has no column
  note("01", "Q08", "NULL, NULL, NULL, NULL, NULL", "2027-01-01 00:00:00");
  note("01", "Q09", "5, 5, 5, 5, 5", "2026-05-05 00:00:00");
  note("01", "记Q10", "-0.05, 0, 99.9, -12.30, NULL", "2024-01-01 00:00:00");
  note("02", "Q01", "2.5, 2, 2, 2, NULL", "2024-06-06 00:00:00");
  note("03", "Q01", "1, 1, 1, 1, NULL", "2020-01-01 00:00:00");
  if (sqlite) {
    note("01", "S1", "12.345, 1, 1, 1, NULL", "2025-01-01 00:00:00");             // more places than two
    note("01", "S2", "'abc', 1, 1, 1, NULL", "2025-01-01 00:00:00");              // no number
    note("01", "S3", "10000000000000000, 1, 1, 1, NULL", "2025-01-01 00:00:00");  // 19 digits with its places
    note("01", "S4", "1, 'x', 1, 1, NULL", "2025-01-01 00:00:00");                // no integer
    note("01", "S5", "1, 2.5, 1, 1, NULL", "2025-01-01 00:00:00");                // no integer
    note("01", "S6", "1, 2147483648, 1, 1, NULL", "2025-01-01 00:00:00");         // beyond 32 bits
    note("01", "S7", "-9999999999999999, 0, -1, 0, NULL", "2025-01-01 00:00:00");
  }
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
const char* const kMovedInServer[] = {"dys002ls", "dys013ls", "dys008ls", "dys014ls", "dys015ls",
                                      "dys016ls", "dys009ls", "dys017ls", "dys018ls", "dys020ls",
                                      "dys005ls", "dys021ls"};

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
