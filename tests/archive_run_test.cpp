// The archive run end to end: the archive window of a console host, pressed
// against real SQLite files whose balance tables another tool created from the
// column tables (other declared types, or none at all); the other tables are
// as `ys007 schema` creates them, and empty.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/sqlite_connection.h"
#include "tests/support/archive_press.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using testing::Column;
using testing::Exec;
using testing::FaultyConnection;
using testing::Scalar;

// Column list of the balance table, spelled as stored, in table order.
std::string BalanceColumns(bool with_types) {
  auto col = [&](const std::string& name, const char* type) { return name + (with_types ? std::string(" ") + type : ""); };
  std::string s = col("CGSH", "VARCHAR(2)") + ", " + col("CKMDM", "VARCHAR(15)");
  for (int k = 1; k <= 14; ++k) {
    for (const char* group : {"NQCYE", "NMJ", "NMD"}) s += ", " + col(group + std::to_string(k), "NUMERIC(16,2)");
  }
  s += ", " + col("CKJN", "VARCHAR(4)") + ", " + col("CMXKM", "VARCHAR(18)") + ", " + col("CCZR", "VARCHAR(3)") + ", " +
       col("DCZRQ", "TIMESTAMP") + ", " + col("cmxkmmc", "VARCHAR(30)");
  return s;
}

// Another tool's schema: the live table with its own declared types, the
// history table without any, the ledger parameters with text columns.
std::string OtherToolSchema() {
  const std::string key = ", PRIMARY KEY (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc)";
  return "CREATE TABLE dzz001 (cgsh VARCHAR(2) PRIMARY KEY, cdqkjn VARCHAR(4), cdqkjy VARCHAR(2));\n"
         "CREATE TABLE DYS002 (" + BalanceColumns(true) + key + ");\n"
         "CREATE TABLE DYS002ls (" + BalanceColumns(false) + key + ");\n";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One balance row; `values` fills the 42 amounts with the same number.
std::string BalanceRow(const std::string& company, const std::string& account, const std::string& year,
                       const std::string& amount = "'10.00'") {
  std::string s = "INSERT INTO DYS002 VALUES ('" + company + "', '" + account + "'";
  for (int i = 0; i < 42; ++i) s += ", " + amount;
  return s + ", " + year + ", 'M1', 'op', '2025-01-02 03:04:05', '名称');\n";
}

using testing::RunResult;

class ArchiveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = SqliteConnection::Open(dir_.File("ar.sqlite").string(), {.busy_timeout_ms = 200, .create_if_missing = true});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    auto catalogue = Catalogue::LoadBuiltIn();
    ASSERT_TRUE(catalogue.ok()) << catalogue.status().message();
    catalogue_ = std::make_unique<Catalogue>(std::move(catalogue).value());
    // The tables the balance tests do not shape themselves come from the built-in schema.
    Exec(*db_, SqliteSchemaScript(*catalogue_) + "DROP TABLE dzz001; DROP TABLE DYS002; DROP TABLE DYS002ls;");
    Exec(*db_, OtherToolSchema());
    // The run's other tables, empty, as the schema command makes them.
    Exec(*db_, "BEGIN;" +
                   ReplaceAll(ReplaceAll(SqliteSchemaScript(*catalogue_), "CREATE TABLE ", "CREATE TABLE IF NOT EXISTS "),
                              "CREATE INDEX ", "CREATE INDEX IF NOT EXISTS ") +
                   "COMMIT;");
    Exec(*db_, "INSERT INTO dzz001 VALUES ('01', '2026', '11'), ('02', '2025', '12'), ('04', NULL, NULL);");
  }

  // Presses the archive button once in a freshly opened window, as the host does.
  RunResult Run(const std::string& company, Connection* through = nullptr) {
    return testing::PressOnce(through ? *through : *db_, company);
  }

  std::int64_t Live(const std::string& where = "1=1") { return Scalar(*db_, "SELECT count(*) FROM DYS002 WHERE " + where); }
  std::int64_t History(const std::string& where = "1=1") {
    return Scalar(*db_, "SELECT count(*) FROM DYS002ls WHERE " + where);
  }

  TempDir dir_;
  std::unique_ptr<Connection> db_;
  std::unique_ptr<Catalogue> catalogue_;
};

TEST_F(ArchiveRunTest, MovesTheCompanysRowsOfEveryOtherYearAndNothingElse) {
  Exec(*db_, BalanceRow("01", "A-early", "'2023'") + BalanceRow("01", "A-early2", "'2024'") +
                 BalanceRow("01", "A-early3", "'2025'") + BalanceRow("01", "A-later", "'2027'") +
                 BalanceRow("01", "A-now", "'2026'") + BalanceRow("01", "A-now2", "'2026'") +
                 BalanceRow("01", "A-null", "NULL") + BalanceRow("02", "B-early", "'2024'"));

  RunResult r = Run("01");

  EXPECT_EQ(r.script.result, 1);
  EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveSucceeded});
  EXPECT_EQ(History(), 4);
  EXPECT_EQ(History("CGSH = '01' AND CKJN IN ('2023', '2024', '2025', '2027')"), 4);
  EXPECT_EQ(Live(), 4);
  EXPECT_EQ(Live("CKMDM IN ('A-now', 'A-now2', 'A-null', 'B-early')"), 4);

  // A second run finds nothing left to move and still succeeds.
  RunResult again = Run("01");
  EXPECT_EQ(again.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(History(), 4);
  EXPECT_EQ(Live(), 4);
}

TEST_F(ArchiveRunTest, CopyKeepsEveryValueExactly) {
  // Decimals at scale, a datetime with microseconds, Chinese text, a quote in
  // key columns, NULL and empty text in neighbouring columns, a number stored
  // in a text column, and bytes that are not UTF-8.
  std::string row = "INSERT INTO DYS002 VALUES ('01', 'O''Brien \"q\"'";
  const char* amounts[] = {"'0.10'", "'1234567890123.45'", "'-0.01'", "NULL", "0", "'99.99'"};
  for (int i = 0; i < 42; ++i) row += std::string(", ") + amounts[i % 6];
  row += ", '2019', '', NULL, '2024-02-29 23:59:59.123456', '应收''账款' || x'ff80');";
  Exec(*db_, row);
  auto snapshot = [&](const std::string& table) {
    std::string all = "quote(CGSH)";
    for (const char* c : {"CKMDM", "NQCYE1", "NMJ1", "NMD1", "NQCYE2", "NMJ2", "NMD2", "NMD14", "CKJN", "CMXKM",
                          "CCZR", "DCZRQ", "cmxkmmc"}) {
      all += std::string(" || '|' || quote(") + c + ") || typeof(" + c + ")";
    }
    return Column(*db_, "SELECT " + all + " FROM " + table);
  };
  std::vector<std::string> before = snapshot("DYS002");
  ASSERT_EQ(before.size(), 1u);

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(snapshot("DYS002ls"), before);
  EXPECT_EQ(Live(), 0);
}

TEST_F(ArchiveRunTest, FailedSaveLeavesTheDatabaseUnchanged) {
  struct Case {
    const char* name;
    const char* trigger;
  } cases[] = {
      {"delete refused", "CREATE TRIGGER t BEFORE DELETE ON DYS002 BEGIN SELECT RAISE(ABORT, 'no delete'); END;"},
      {"insert refused", "CREATE TRIGGER t BEFORE INSERT ON DYS002ls BEGIN SELECT RAISE(ABORT, 'no insert'); END;"},
      // The database itself ends the transaction; the deletions already made must not survive.
      {"insert rolls back", "CREATE TRIGGER t BEFORE INSERT ON DYS002ls BEGIN SELECT RAISE(ROLLBACK, 'gone'); END;"},
      {"history key taken", "INSERT INTO DYS002ls SELECT * FROM DYS002 WHERE CKMDM = 'A2';"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec(*db_, "DROP TRIGGER IF EXISTS t; DELETE FROM DYS002; DELETE FROM DYS002ls;");
    Exec(*db_, BalanceRow("01", "A1", "'2024'") + BalanceRow("01", "A2", "'2025'") + BalanceRow("01", "A3", "'2026'"));
    Exec(*db_, c.trigger);
    std::int64_t history_before = History();

    RunResult r = Run("01");

    EXPECT_EQ(r.script.result, 1);
    EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
    EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
    EXPECT_EQ(Live(), 3);
    EXPECT_EQ(History(), history_before);
    EXPECT_FALSE(db_->InTransaction());
  }
}

// Regression: without a row in dzz001 the current year read as empty, so every
// stored year differed from it and the current year's rows moved too.
TEST_F(ArchiveRunTest, CompanyWithoutLedgerRowMovesNothingAndFails) {
  Exec(*db_, BalanceRow("03", "C1", "'2024'") + BalanceRow("03", "C2", "'2026'"));

  RunResult r = Run("03");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(History(), 0);
}

TEST_F(ArchiveRunTest, NullCurrentYearMovesNothingAndSucceeds) {
  Exec(*db_, BalanceRow("04", "D1", "'2024'") + BalanceRow("04", "D2", "NULL"));

  RunResult r = Run("04");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(History(), 0);
  // Regression: the quiet success looked like an archive by year.
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_THAT(r.diagnostics[0], ::testing::AllOf(::testing::HasSubstr("'04'"), ::testing::HasSubstr("cdqkjn")));
}

// Regression: with CKJN declared without a type and holding integers, the
// database compared the integer 2026 with the text '2026' as different, and
// the current year's rows were archived.
TEST_F(ArchiveRunTest, YearsStoredAsIntegersInATypelessColumnCompareAsText) {
  Exec(*db_, "DROP TABLE DYS002; CREATE TABLE DYS002 (" + BalanceColumns(false) + ");");
  Exec(*db_, BalanceRow("01", "now-int", "2026") + BalanceRow("01", "now-text", "'2026'") +
                 BalanceRow("01", "old-int", "2025") + BalanceRow("01", "later-int", "2027") +
                 BalanceRow("02", "other-int", "2024"));

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(History("CKMDM IN ('old-int', 'later-int')"), 2);
  EXPECT_EQ(History(), 2);
  EXPECT_EQ(Live("CKMDM IN ('now-int', 'now-text', 'other-int')"), 3);
  EXPECT_EQ(Live(), 3);
}

// Regression: a column of the live table that the row set does not carry was
// lost: the row was deleted and its history copy had the column empty.
TEST_F(ArchiveRunTest, ALiveColumnTheRowSetDoesNotCarryStopsTheRunBeforeAnyDelete) {
  Exec(*db_, BalanceRow("01", "A1", "'2024'"));
  Exec(*db_, "ALTER TABLE DYS002 ADD COLUMN cbz VARCHAR(10); UPDATE DYS002 SET cbz = 'keep me';"
             "ALTER TABLE DYS002ls ADD COLUMN cbz VARCHAR(10);");

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_THAT(r.diagnostics[0], ::testing::AllOf(::testing::HasSubstr("DYS002"), ::testing::HasSubstr("'cbz'")));
  EXPECT_EQ(Live("cbz = 'keep me'"), 1);
  EXPECT_EQ(History(), 0);
}

TEST_F(ArchiveRunTest, AHistoryColumnTheRowSetDoesNotCarryTakesItsDefault) {
  Exec(*db_, BalanceRow("01", "A1", "'2024'"));
  Exec(*db_, "ALTER TABLE DYS002ls ADD COLUMN cbz VARCHAR(10) DEFAULT 'new';");

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(History("cbz = 'new'"), 1);
}

// Regression: a save failure said "removed 2 rows instead of 1" without
// naming the table or the row.
TEST_F(ArchiveRunTest, ASaveFailureNamesTheTableAndTheRowsKey) {
  Exec(*db_, "DROP TABLE DYS002; CREATE TABLE DYS002 (" + BalanceColumns(false) + ");");
  Exec(*db_, BalanceRow("01", "O''Neil  ", "'2024'") + BalanceRow("01", "O''Neil  ", "'2024'"));

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_THAT(r.diagnostics[0], ::testing::AllOf(::testing::HasSubstr("DYS002"), ::testing::HasSubstr("CKMDM='O'Neil  '"),
                                                 ::testing::HasSubstr("CGSH='01'"),
                                                 ::testing::HasSubstr("removed 2 rows instead of 1")));
  EXPECT_THAT(r.diagnostics[0], ::testing::Not(::testing::HasSubstr("SELECT")));
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(History(), 0);
}

// Regression: row counters of 16 bits stopped at 32,767 rows.
TEST_F(ArchiveRunTest, MovesMoreRowsThanASixteenBitCounterHolds) {
  std::string amounts;
  for (int i = 0; i < 42; ++i) amounts += ", '1.00'";
  Exec(*db_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
             "INSERT INTO DYS002 SELECT '01', 'K' || i" + amounts +
             ", '2025', 'M', 'op', '2025-06-30 00:00:00', 'x' FROM n;");

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(History(), 40000);
  EXPECT_EQ(Live(), 0);
}

// Every statement and the commit fail in turn. Whatever fails, each row ends
// either untouched or archived exactly once, rows are conserved, and the
// outcome shown is the true one.
TEST_F(ArchiveRunTest, EveryInjectedFaultLeavesATrueOutcome) {
  const std::string rows = BalanceRow("01", "A1", "'2024'") + BalanceRow("01", "A2", "'2025'") +
                           BalanceRow("01", "A3", "'2026'") + BalanceRow("02", "B1", "'2023'");
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    Exec(*db_, "DELETE FROM DYS002; DELETE FROM DYS002ls;" + rows);
    FaultyConnection faulty(*db_);
    faulty.set_fail_at(n);

    RunResult r = Run("01", &faulty);

    EXPECT_FALSE(db_->InTransaction()) << "the run left its transaction open";
    EXPECT_EQ(Live() + History(), 4);
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM (SELECT CKMDM FROM DYS002 UNION ALL SELECT CKMDM FROM DYS002ls) "
                           "GROUP BY CKMDM HAVING count(*) > 1"),
              -1)
        << "a row is both live and archived";
    bool moved = History() == 2 && Live("CKMDM IN ('A3', 'B1')") == 2;
    bool untouched = History() == 0 && Live() == 4;
    if (r.outcome == ArchiveOutcome::kCommitted) {
      EXPECT_TRUE(moved);
      EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveSucceeded});
    } else {
      EXPECT_TRUE(untouched);
      // A runtime error shows no message; a rolled-back run shows the failure.
      EXPECT_EQ(r.messages, r.script.result == 1 ? std::vector<std::string>{kArchiveFailed} : std::vector<std::string>{});
    }
    if (!faulty.fired()) {
      EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
      break;
    }
    EXPECT_NE(r.outcome, ArchiveOutcome::kCommitted) << "a failed operation was reported as success";
  }
  EXPECT_GT(n, 4) << "the scenario should take several operations";
}

TEST_F(ArchiveRunTest, AnotherWritersLockMakesTheRunFailWithoutMoving) {
  Exec(*db_, BalanceRow("01", "A1", "'2024'"));
  auto other = SqliteConnection::Open(dir_.File("ar.sqlite").string(), {.busy_timeout_ms = 50});
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE((*other)->Begin().ok());

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
  ASSERT_TRUE((*other)->Rollback().ok());
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(History(), 0);
}

// Regression: a runtime error ended the run with its transaction open, holding
// the write lock and leaving its deletions for whoever committed next.
TEST_F(ArchiveRunTest, RuntimeErrorRollsBackBeforeReturning) {
  Exec(*db_, BalanceRow("01", "A1", "'2024'"));
  FaultyConnection faulty(*db_);
  faulty.set_fail_at(2);  // the period read succeeds, the read of the balances fails

  RunResult r = Run("01", &faulty);

  EXPECT_EQ(r.script.result, 0);
  ASSERT_FALSE(r.script.errors.empty());
  EXPECT_THAT(r.script.errors[0].what(), ::testing::HasSubstr("DYS002"));
  EXPECT_TRUE(r.messages.empty());
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Live(), 1);
}

}  // namespace
}  // namespace ys007
