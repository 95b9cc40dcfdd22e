// The archive run end to end: the archive window of a console host, pressed
// against a real database on each engine, whose balance tables another tool
// created from the column tables (other declared types, or none at all on
// SQLite); the other tables are as `ys007 schema` creates them, and empty.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "tests/support/archive_press.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Column;
using testing::Engine;
using testing::Exec;
using testing::FaultyConnection;
using testing::Scalar;

// How another tool declared the balance columns: text of each length, the
// amounts, the date.
struct Declared {
  const char* text;  // "VARCHAR" gets each column's length; "" declares no type at all
  const char* amount;
  const char* date_time;
};
constexpr Declared kLiveTypes = {"VARCHAR", "NUMERIC(16,2)", "TIMESTAMP"};
constexpr Declared kNoTypes = {"", "", ""};

// Column list of the balance table, spelled as stored, in table order.
std::string BalanceColumns(const Declared& types) {
  auto col = [](const std::string& name, const std::string& type) { return type.empty() ? name : name + " " + type; };
  auto text = [&](const std::string& name, int length) {
    const std::string type = types.text;
    return col(name, type == "VARCHAR" ? type + "(" + std::to_string(length) + ")" : type);
  };
  std::string s = text("CGSH", 2) + ", " + text("CKMDM", 15);
  for (int k = 1; k <= 14; ++k) {
    for (const char* group : {"NQCYE", "NMJ", "NMD"}) s += ", " + col(group + std::to_string(k), types.amount);
  }
  s += ", " + text("CKJN", 4) + ", " + text("CMXKM", 18) + ", " + text("CCZR", 3) + ", " +
       col("DCZRQ", types.date_time) + ", " + text("cmxkmmc", 30);
  return s;
}

// The loosest balance table each engine takes: no types at all on SQLite,
// which PostgreSQL requires, so there the live table's own.
std::string LooseBalanceColumns(Engine engine) {
  return BalanceColumns(engine == Engine::kSqlite ? kNoTypes : kLiveTypes);
}

// Another tool's balance tables: the live table with its own declared types;
// the history table without any on SQLite, with looser ones on PostgreSQL.
// The key is unique but may hold a null on both engines (a PostgreSQL primary
// key may not).
std::string BalanceTables(Engine engine) {
  const std::string key = std::string(engine == Engine::kSqlite ? ", PRIMARY KEY" : ", UNIQUE") +
                          " (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc)";
  const Declared history = engine == Engine::kSqlite ? kNoTypes : Declared{"TEXT", "NUMERIC", "TIMESTAMP(6)"};
  return "CREATE TABLE DYS002 (" + BalanceColumns(kLiveTypes) + key + ");\n"
         "CREATE TABLE DYS002ls (" + BalanceColumns(history) + key + ");\n";
}

// Another tool's schema: the ledger parameters with text columns and the
// balance tables above.
std::string OtherToolSchema(Engine engine) {
  return "CREATE TABLE dzz001 (cgsh VARCHAR(2) PRIMARY KEY, cdqkjn VARCHAR(4), cdqkjy VARCHAR(2));\n" +
         BalanceTables(engine);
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

class ArchiveRunTest : public testing::SchemaDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenEmptyDatabase());
    const std::string schema = SchemaScript(*catalogue_, testing::DialectOf(engine()));
    // The tables the balance tests do not shape themselves come from the built-in schema.
    Exec(*db_, schema + "DROP TABLE dzz001; DROP TABLE DYS002; DROP TABLE DYS002ls;");
    Exec(*db_, OtherToolSchema(engine()));
    // The run's other tables, empty, as the schema command makes them.
    Exec(*db_, "BEGIN;" +
                   ReplaceAll(ReplaceAll(schema, "CREATE TABLE ", "CREATE TABLE IF NOT EXISTS "), "CREATE INDEX ",
                              "CREATE INDEX IF NOT EXISTS ") +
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
};

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveRunTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

TEST_P(ArchiveRunTest, MovesTheCompanysRowsOfEveryOtherYearAndNothingElse) {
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

TEST_P(ArchiveRunTest, CopyKeepsEveryValueExactly) {
  // Decimals at scale, a datetime with microseconds, Chinese text, a quote in
  // key columns, NULL and empty text in neighbouring columns, a number stored
  // in a text column, and on SQLite bytes that are not UTF-8 (a PostgreSQL
  // database holds only text of its encoding; another test covers that).
  std::string row = "INSERT INTO DYS002 VALUES ('01', 'O''Brien \"q\"'";
  const char* amounts[] = {"'0.10'", "'1234567890123.45'", "'-0.01'", "NULL", "0", "'99.99'"};
  for (int i = 0; i < 42; ++i) row += std::string(", ") + amounts[i % 6];
  row += ", '2019', '', NULL, '2024-02-29 23:59:59.123456', ";
  row += engine() == Engine::kSqlite ? "'应收''账款' || x'ff80');" : "'应收''账款');";
  Exec(*db_, row);
  const char* columns[] = {"CGSH",   "CKMDM", "NQCYE1", "NMJ1", "NMD1",  "NQCYE2", "NMJ2",
                           "NMD2",   "NMD14", "CKJN",   "CMXKM", "CCZR", "DCZRQ",  "cmxkmmc"};
  auto snapshot = [&](const std::string& table) {
    // Each value as stored: its type and its text, NULL told apart from empty text.
    std::string all;
    for (const char* c : columns) {
      const std::string column = c;
      all += all.empty() ? "" : " || '|' || ";
      all += engine() == Engine::kSqlite ? "quote(" + column + ") || typeof(" + column + ")"
                                         : "coalesce('<' || " + column + "::text || '>', 'NULL')";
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

TEST_P(ArchiveRunTest, FailedSaveLeavesTheDatabaseUnchanged) {
  const Engine e = engine();
  struct Case {
    const char* name;
    std::string arrange;  // empty: this engine has no such failure
  } cases[] = {
      {"delete refused", testing::RefusingTrigger(e, "t", "DELETE", "DYS002", "", "no delete")},
      {"insert refused", testing::RefusingTrigger(e, "t", "INSERT", "DYS002ls", "", "no insert")},
      // The database itself ends the transaction; the deletions already made must not survive.
      {"insert rolls back", e == Engine::kSqlite ? "CREATE TRIGGER t BEFORE INSERT ON DYS002ls BEGIN "
                                                   "SELECT RAISE(ROLLBACK, 'gone'); END;"
                                                 : ""},
      // The database refuses the commit itself, after every save succeeded.
      {"commit refused", e == Engine::kPostgresql
                             ? "CREATE OR REPLACE FUNCTION t_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$;"
                               "CREATE CONSTRAINT TRIGGER t AFTER INSERT ON DYS002ls DEFERRABLE INITIALLY DEFERRED "
                               "FOR EACH ROW EXECUTE FUNCTION t_refuse();"
                             : ""},
      {"history key taken", "INSERT INTO DYS002ls SELECT * FROM DYS002 WHERE CKMDM = 'A2';"},
  };
  for (const Case& c : cases) {
    if (c.arrange.empty()) continue;
    SCOPED_TRACE(c.name);
    // Fresh tables, which drops the triggers of the case before.
    Exec(*db_, "DROP TABLE IF EXISTS DYS002; DROP TABLE IF EXISTS DYS002ls;" + BalanceTables(e));
    Exec(*db_, BalanceRow("01", "A1", "'2024'") + BalanceRow("01", "A2", "'2025'") + BalanceRow("01", "A3", "'2026'"));
    Exec(*db_, c.arrange);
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
TEST_P(ArchiveRunTest, CompanyWithoutLedgerRowMovesNothingAndFails) {
  Exec(*db_, BalanceRow("03", "C1", "'2024'") + BalanceRow("03", "C2", "'2026'"));

  RunResult r = Run("03");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(History(), 0);
}

TEST_P(ArchiveRunTest, NullCurrentYearMovesNothingAndSucceeds) {
  Exec(*db_, BalanceRow("04", "D1", "'2024'") + BalanceRow("04", "D2", "NULL"));

  RunResult r = Run("04");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(History(), 0);
  // Regression: the quiet success looked like an archive by year.
  ASSERT_EQ(r.diagnostics.size(), 1u) << ::testing::PrintToString(r.diagnostics);
  EXPECT_THAT(r.diagnostics[0], ::testing::AllOf(::testing::HasSubstr("'04'"), ::testing::HasSubstr("cdqkjn")));
}

// Regression: with CKJN declared without a type and holding integers, the
// database compared the integer 2026 with the text '2026' as different, and
// the current year's rows were archived. PostgreSQL, which has no typeless
// column, holds such years in an integer column.
TEST_P(ArchiveRunTest, YearsStoredAsIntegersInATypelessColumnCompareAsText) {
  const std::string columns = engine() == Engine::kSqlite
                                  ? BalanceColumns(kNoTypes)
                                  : ReplaceAll(BalanceColumns(kLiveTypes), "CKJN VARCHAR(4)", "CKJN INTEGER");
  Exec(*db_, "DROP TABLE DYS002; CREATE TABLE DYS002 (" + columns + ");");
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
TEST_P(ArchiveRunTest, ALiveColumnTheRowSetDoesNotCarryStopsTheRunBeforeAnyDelete) {
  Exec(*db_, BalanceRow("01", "A1", "'2024'"));
  Exec(*db_, "ALTER TABLE DYS002 ADD COLUMN cbz VARCHAR(10); UPDATE DYS002 SET cbz = 'keep me';"
             "ALTER TABLE DYS002ls ADD COLUMN cbz VARCHAR(10);");

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
  ASSERT_EQ(r.diagnostics.size(), 1u) << ::testing::PrintToString(r.diagnostics);
  EXPECT_THAT(r.diagnostics[0], ::testing::AllOf(::testing::HasSubstr("DYS002"), ::testing::HasSubstr("'cbz'")));
  EXPECT_EQ(Live("cbz = 'keep me'"), 1);
  EXPECT_EQ(History(), 0);
}

TEST_P(ArchiveRunTest, AHistoryColumnTheRowSetDoesNotCarryTakesItsDefault) {
  Exec(*db_, BalanceRow("01", "A1", "'2024'"));
  Exec(*db_, "ALTER TABLE DYS002ls ADD COLUMN cbz VARCHAR(10) DEFAULT 'new';");

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(History("cbz = 'new'"), 1);
}

// Regression: a save failure said "removed 2 rows instead of 1" without
// naming the table or the row.
TEST_P(ArchiveRunTest, ASaveFailureNamesTheTableAndTheRowsKey) {
  Exec(*db_, "DROP TABLE DYS002; CREATE TABLE DYS002 (" + LooseBalanceColumns(engine()) + ");");
  Exec(*db_, BalanceRow("01", "O''Neil  ", "'2024'") + BalanceRow("01", "O''Neil  ", "'2024'"));

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  ASSERT_EQ(r.diagnostics.size(), 1u) << ::testing::PrintToString(r.diagnostics);
  EXPECT_THAT(r.diagnostics[0], ::testing::AllOf(::testing::HasSubstr("DYS002"), ::testing::HasSubstr("CKMDM='O''Neil  '"),
                                                 ::testing::HasSubstr("CGSH='01'"),
                                                 ::testing::HasSubstr("cmxkmmc='名称'"),
                                                 ::testing::HasSubstr("removed 2 rows instead of 1")));
  EXPECT_THAT(r.diagnostics[0], ::testing::Not(::testing::HasSubstr("SELECT")));
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(History(), 0);
}

// Regression: row counters of 16 bits stopped at 32,767 rows.
TEST_P(ArchiveRunTest, MovesMoreRowsThanASixteenBitCounterHolds) {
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
TEST_P(ArchiveRunTest, EveryInjectedFaultLeavesATrueOutcome) {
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
                           "AS both_tables GROUP BY CKMDM HAVING count(*) > 1"),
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
    testing::ExpectFailureUnlessGoneAround(r, faulty);
  }
  EXPECT_GT(n, 4) << "the scenario should take several operations";
}

TEST_P(ArchiveRunTest, AnotherWritersLockMakesTheRunFailWithoutMoving) {
  Exec(*db_, BalanceRow("01", "A1", "'2024'"));
  auto other = database_->Connect(50);
  ASSERT_TRUE(other.ok()) << other.status().message();
  ASSERT_TRUE((*other)->Begin().ok());
  // SQLite's writer holds the whole database from its Begin on; a PostgreSQL
  // writer holds the rows it locked.
  if (engine() == Engine::kPostgresql) Exec(**other, "SELECT 1 FROM DYS002 FOR UPDATE");

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
  ASSERT_TRUE((*other)->Rollback().ok());
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(History(), 0);
}

// Regression: a runtime error ended the run with its transaction open, holding
// the write lock and leaving its deletions for whoever committed next.
TEST_P(ArchiveRunTest, RuntimeErrorRollsBackBeforeReturning) {
  Exec(*db_, BalanceRow("01", "A1", "'2024'"));
  FaultyConnection faulty(*db_);
  faulty.WithholdMover();  // no look-up of row addresses comes before the read
  faulty.set_fail_at(2);   // the period read succeeds, the read of the balances fails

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
