// The invoice step (wf_ys007_013) and the detail-claim step (wf_ys007_015):
// settled invoices with their receipts and lines, settled claims with the
// receipts of their detail code, on real databases of each engine made by
// `ys007 schema`.
// Committed runs are pressed through the archive window; a step on its own is
// called by id on the window and looked at inside the open transaction,
// before it is rolled back.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "frame/entry_table.h"
#include "host/schema_script.h"
#include "tests/support/archive_press.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using testing::Column;
using testing::Engine;
using testing::Exec;
using testing::FaultyConnection;
using testing::Scalar;

// The script id of a window function.
using WindowFunction = std::uint16_t;
constexpr WindowFunction wf_ys007_013 = entry_table::kWfYs007013;
constexpr WindowFunction wf_ys007_015 = entry_table::kWfYs007015;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// An invoice with the columns the step looks at; the others stay null.
std::string Invoice(const std::string& company, const std::string& number, const std::string& lhxbs) {
  return "INSERT INTO DYS013 (CFPH, CGSH, LHXBS, CKHDM2) VALUES (" + Quoted(number) + ", " + Quoted(company) + ", " +
         lhxbs + ", 'K2');\n";
}

// `count` receipts of one invoice, and below `count` lines.
std::string Receipts(const std::string& company, const std::string& number, int count) {
  std::string sql;
  for (int k = 1; k <= count; ++k) {
    sql += "INSERT INTO DYS008 (CGSH, CFPH, CSKPJH, NJE) VALUES (" + Quoted(company) + ", " + Quoted(number) +
           ", 'R" + std::to_string(k) + "', 100.25);\n";
  }
  return sql;
}
std::string Lines(const std::string& company, const std::string& number, int count) {
  std::string sql;
  for (int k = 1; k <= count; ++k) {
    sql += "INSERT INTO DYS014 (CFPH, CCPH, CGSH, NRCSL) VALUES (" + Quoted(number) + ", 'P" + std::to_string(k) +
           "', " + Quoted(company) + ", 2.00);\n";
  }
  return sql;
}

// A claim; `voucher` tells claims of one detail code apart.
std::string Claim(const std::string& company, const std::string& code, const std::string& nhxbs, int voucher) {
  return "INSERT INTO DYS015 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, NHXBS) VALUES (" + Quoted(company) +
         ", '2025-03-08 00:00:00', '01', " + std::to_string(voucher) + ", " + Quoted(code) + ", " + nhxbs + ");\n";
}
std::string ClaimReceipts(const std::string& company, const std::string& code, int count) {
  std::string sql;
  for (int k = 1; k <= count; ++k) {
    sql += "INSERT INTO DYS016 (CGSH, CMXDM, CBZ, NSKJE) VALUES (" + Quoted(company) + ", " + Quoted(code) + ", 'B" +
           std::to_string(k) + "', 50.50);\n";
  }
  return sql;
}

using testing::RunResult;

class InvoiceAndClaimArchivingTest : public testing::SchemaDatabaseTest {
 protected:
  void SetUp() override { OpenDatabase("INSERT INTO dzz001 VALUES ('01', '2026', '11'), ('02', '2025', '12');"); }

  // Empties every table and writes `rows`, in one transaction.
  void Refill(const std::string& rows) {
    std::string sql = "BEGIN;";
    for (const RowSetDefinition& d : catalogue_->definitions()) sql += "DELETE FROM " + d.table + ";";
    Exec(*db_, sql + rows + "COMMIT;");
  }

  // SQL that makes the database refuse `operation` ("INSERT" or "DELETE") on `table`, by the trigger `name`.
  std::string Refusing(const std::string& operation, const std::string& table, const std::string& name = "t") {
    return testing::RefusingTrigger(engine(), name, operation, table, "", "refused");
  }

  // Presses the archive button once in a freshly opened window of company 01.
  RunResult Run(Connection* through = nullptr) {
    return testing::PressOnce(through ? *through : *db_, "01");
  }

  // Calls one window function of a fresh window for company 01 and expects
  // it to set ib_cg to `outcome`; `inspect` then sees, through db_, the writes
  // still in the open transaction, which is rolled back afterwards.
  void Step(WindowFunction function, bool outcome, const std::function<void()>& inspect,
            Connection* through = nullptr) {
    testing::OpenWindow window(through ? *through : *db_, "01");
    window.steps().ib_cg = !outcome;
    ModuleRuntime::CallResult ran = window.Call(function);
    ASSERT_EQ(ran.result, 1) << JoinedTexts(ran.errors, "");
    EXPECT_EQ(window.steps().ib_cg, outcome);
    inspect();
    ASSERT_TRUE(window.host().sqlca().Rollback().ok());
    EXPECT_TRUE(window.shown().empty()) << "a step showed a message: " << window.shown();
  }

  std::int64_t Count(const std::string& table, const std::string& where = "1=1") {
    return Scalar(*db_, "SELECT count(*) FROM " + table + " WHERE " + where);
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, InvoiceAndClaimArchivingTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

TEST_P(InvoiceAndClaimArchivingTest, SettledInvoicesMoveWithExactlyTheirReceiptsAndLines) {
  struct InvoiceCase {
    const char* company;
    const char* number;
    const char* lhxbs;
    int receipts, lines;
    bool moves;
  };
  struct Case {
    const char* name;
    std::vector<InvoiceCase> invoices;
    int invoices_moved, receipts_moved, lines_moved;
  };
  const Case cases[] = {
      {"three settled, two receipts and three lines each",
       {{"01", "F1", "1", 2, 3, true}, {"01", "F2", "1", 2, 3, true}, {"01", "F3", "1", 2, 3, true},
        {"01", "F4", "0", 2, 3, false}, {"02", "F1", "1", 2, 3, false}},
       3, 6, 9},
      {"settled without receipts or lines",
       {{"01", "F1", "1", 0, 0, true}, {"01", "F2", "1", 1, 0, true}, {"01", "F3", "1", 0, 2, true},
        {"01", "F4", "0", 1, 1, false}},
       3, 1, 2},
      {"flags other than 1 stay",
       {{"01", "F1", "0", 1, 1, false}, {"01", "F2", "NULL", 1, 1, false}, {"01", "F3", "2", 1, 1, false}}, 0, 0, 0},
      {"only another company's invoices", {{"02", "F1", "1", 1, 1, false}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rows;
    for (const InvoiceCase& s : c.invoices) {
      rows += Invoice(s.company, s.number, s.lhxbs) + Receipts(s.company, s.number, s.receipts) +
              Lines(s.company, s.number, s.lines);
    }
    Refill(rows);
    const std::int64_t live[3] = {Count("DYS013"), Count("DYS008"), Count("DYS014")};

    RunResult r = Run();

    ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
    EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveSucceeded});
    EXPECT_EQ(Count("DYS013LS"), c.invoices_moved);
    EXPECT_EQ(Count("DYS008ls"), c.receipts_moved);
    EXPECT_EQ(Count("DYS014ls"), c.lines_moved);
    EXPECT_EQ(Count("DYS013"), live[0] - c.invoices_moved);
    EXPECT_EQ(Count("DYS008"), live[1] - c.receipts_moved);
    EXPECT_EQ(Count("DYS014"), live[2] - c.lines_moved);
    for (const InvoiceCase& s : c.invoices) {
      const std::string of = "CGSH = " + Quoted(s.company) + " AND CFPH = " + Quoted(s.number);
      EXPECT_EQ(Count("DYS013", of), s.moves ? 0 : 1) << s.company << " " << s.number;
      EXPECT_EQ(Count("DYS008", of), s.moves ? 0 : s.receipts) << s.company << " " << s.number;
      EXPECT_EQ(Count("DYS014", of), s.moves ? 0 : s.lines) << s.company << " " << s.number;
      EXPECT_EQ(Count("DYS008ls", of), s.moves ? s.receipts : 0) << s.company << " " << s.number;
      EXPECT_EQ(Count("DYS014ls", of), s.moves ? s.lines : 0) << s.company << " " << s.number;
    }

    // A second run finds nothing more to move and still succeeds.
    EXPECT_EQ(Run().outcome, ArchiveOutcome::kCommitted);
    EXPECT_EQ(Count("DYS013LS"), c.invoices_moved);
    EXPECT_EQ(Count("DYS008ls"), c.receipts_moved);
  }
}

TEST_P(InvoiceAndClaimArchivingTest, SettledClaimsMoveWithTheReceiptsOfTheirDetailCode) {
  struct ClaimCase {
    const char* company;
    const char* code;
    const char* nhxbs;
    int receipts;  // booked under the code, written with its first claim
  };
  struct Case {
    const char* name;
    std::vector<ClaimCase> claims;
    int claims_moved, receipts_moved;
  };
  const Case cases[] = {
      {"two settled with two and three receipts",
       {{"01", "101", "1", 2}, {"01", "102", "1", 3}, {"02", "101", "1", 2}, {"01", "109", "0", 1}}, 2, 5},
      {"a settled claim whose code has no receipts", {{"01", "103", "1", 0}, {"01", "104", "0", 1}}, 1, 0},
      {"a settled and an open claim of one code", {{"01", "104", "1", 2}, {"01", "104", "0", 0}}, 1, 2},
      {"no settled claim", {{"01", "105", "0", 1}, {"01", "106", "NULL", 1}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rows;
    int voucher = 1;
    for (const ClaimCase& s : c.claims) {
      rows += Claim(s.company, s.code, s.nhxbs, voucher++) + ClaimReceipts(s.company, s.code, s.receipts);
    }
    Refill(rows);
    const std::int64_t live[2] = {Count("DYS015"), Count("DYS016")};

    RunResult r = Run();

    ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
    EXPECT_EQ(Count("DYS015ls"), c.claims_moved);
    EXPECT_EQ(Count("DYS016ls"), c.receipts_moved);
    EXPECT_EQ(Count("DYS015"), live[0] - c.claims_moved);
    EXPECT_EQ(Count("DYS016"), live[1] - c.receipts_moved);
    // Settled claims of 01 are gone, with every receipt of their codes; the rest stays.
    EXPECT_EQ(Count("DYS015", "CGSH = '01' AND NHXBS = 1"), 0);
    EXPECT_EQ(Count("DYS016", "CGSH = '01' AND CMXDM IN (SELECT CMXDM FROM DYS015ls WHERE CGSH = '01')"), 0);
    EXPECT_EQ(Count("DYS015ls", "CGSH <> '01' OR NHXBS IS NULL OR NHXBS <> 1"), 0);
    EXPECT_EQ(Count("DYS016ls", "CGSH <> '01'"), 0);
  }
}

// Regression: several settled claims of one detail code read its receipts once
// each, so the receipts were copied twice and the second deletion failed the
// run, on every run after as well.
TEST_P(InvoiceAndClaimArchivingTest, ClaimsSharingADetailCodeMoveItsReceiptsOnce) {
  Exec(*db_, Claim("01", "105", "1", 1) + Claim("01", "105", "1", 2) + Claim("01", "105", "1", 3) +
                 ClaimReceipts("01", "105", 2) + Claim("02", "105", "1", 1) + ClaimReceipts("02", "105", 1));

  RunResult r = Run();

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Count("DYS015ls"), 3);
  EXPECT_EQ(Column(*db_, "SELECT CBZ FROM DYS016ls ORDER BY CBZ"), (std::vector<std::string>{"B1", "B2"}));
  EXPECT_EQ(Count("DYS016", "CGSH = '01'"), 0);
  EXPECT_EQ(Count("DYS016", "CGSH = '02'"), 1);

  Exec(*db_, Claim("01", "105", "1", 4) + ClaimReceipts("01", "105", 1));
  EXPECT_EQ(Run().outcome, ArchiveOutcome::kCommitted) << "the next run must archive again";
  EXPECT_EQ(Count("DYS016ls"), 3);
}

// The copy of a settled invoice into DYS013LS left out its second customer
// code CKHDM2, which then existed nowhere once the live invoice was deleted.
TEST_P(InvoiceAndClaimArchivingTest, ASettledInvoiceArrivesWithItsSecondCustomerCode) {
  Exec(*db_, Invoice("01", "F1", "1") + Invoice("01", "F2", "0"));

  ASSERT_EQ(Run().outcome, ArchiveOutcome::kCommitted);

  EXPECT_EQ(Column(*db_, "SELECT CFPH || ' ' || CKHDM2 FROM DYS013LS"), std::vector<std::string>{"F1 K2"});
  EXPECT_EQ(Column(*db_, "SELECT CFPH || ' ' || CKHDM2 FROM DYS013"), std::vector<std::string>{"F2 K2"});
}

// Every column filled with a value of its type, keys tied together.
std::string FullRow(const RowSetDefinition& d, const std::map<std::string, std::string>& fixed, int variant) {
  std::string columns, values;
  for (const ColumnDefinition& c : d.columns) {
    if (c.identity) continue;
    auto found = fixed.find(c.column_name);
    std::string value;
    if (found != fixed.end()) {
      value = found->second;
    } else {
      switch (c.type.kind()) {
        case ColumnType::Kind::kChar:
          value = Quoted(c.type.length() >= 8 ? "中文" + std::to_string(variant)
                                              : std::string("abcdefgh").substr(0, c.type.length()));
          break;
        case ColumnType::Kind::kDecimal: value = c.type.scale() == 4 ? "'1234.5678'" : "'-0.25'"; break;
        case ColumnType::Kind::kDateTime: value = "'2024-02-29 23:59:59.123456'"; break;
        case ColumnType::Kind::kInteger: value = std::to_string(2147483640 + variant); break;
        case ColumnType::Kind::kFloat: value = "1"; break;
      }
    }
    columns += (columns.empty() ? "" : ", ") + c.column_name;
    values += (values.empty() ? "" : ", ") + value;
  }
  return "INSERT INTO " + d.table + " (" + columns + ") VALUES (" + values + ");\n";
}

TEST_P(InvoiceAndClaimArchivingTest, CopiesKeepEveryValueAndTakeHistoryIds) {
  // A default of the history table's own must not stand in for a value the
  // live invoice holds: the copy carries CKHDM2.
  if (sqlite()) {
    // SQLite changes no column's default: the table is made again with it.
    std::vector<std::string> create = Column(*db_, "SELECT sql FROM sqlite_master WHERE name = 'DYS013LS'");
    ASSERT_EQ(create.size(), 1u);
    const std::string column = "CKHDM2 CHAR(18)";
    create[0].replace(create[0].find(column), column.size(), column + " DEFAULT 'none'");
    Exec(*db_, "DROP TABLE DYS013LS; " + create[0] + ";");
  } else {
    Exec(*db_, "ALTER TABLE DYS013LS ALTER COLUMN CKHDM2 SET DEFAULT 'none';");
  }
  // History rows whose ids the live rows also have: a copy that kept its id would collide.
  Exec(*db_, "INSERT INTO DYS008ls (id, CGSH) VALUES (1, '02'), (2, '02'), (3, '02');"
             "INSERT INTO DYS016ls (id, CGSH) VALUES (1, '02'), (2, '02'), (3, '02');");
  // A PostgreSQL identity goes on from its own counter, not from the largest
  // id stored; it is set where SQLite would go on.
  if (!sqlite()) {
    Exec(*db_, "ALTER TABLE DYS008ls ALTER COLUMN id RESTART WITH 4;"
               "ALTER TABLE DYS016ls ALTER COLUMN id RESTART WITH 4;");
  }
  const std::map<std::string, std::string> invoice = {{"CGSH", "'01'"}, {"CFPH", "'F1'"}, {"LHXBS", "1"}};
  const std::map<std::string, std::string> claim = {{"CGSH", "'01'"}, {"CMXDM", "'101'"}, {"NHXBS", "1"}};
  struct Pair {
    const char* live;
    const char* history;
    const std::map<std::string, std::string>* fixed;
    int rows;
    const char* left_out;  // the column the history copy does not receive from the live row
  } pairs[] = {
      {"d_ys007_dys013", "DYS013LS", &invoice, 1, ""},       {"d_ys007_dys008", "DYS008ls", &invoice, 2, "id"},
      {"d_ys007_dys014", "DYS014ls", &invoice, 2, ""},       {"d_ys007_dys015", "DYS015ls", &claim, 2, ""},
      {"d_ys007_dys016", "DYS016ls", &claim, 2, "id"},
  };
  auto snapshot = [&](const RowSetDefinition& d, const std::string& table, const std::string& left_out) {
    std::string all = "''";
    for (const ColumnDefinition& c : d.columns) {
      if (c.column_name != left_out) all += " || '|' || " + testing::StoredSql(engine(), c.column_name);
    }
    return Column(*db_, "SELECT " + all + " FROM " + table + " WHERE CGSH = '01' ORDER BY 1");
  };
  std::vector<std::vector<std::string>> before;
  for (const Pair& p : pairs) {
    const RowSetDefinition* d = catalogue_->Find(p.live);
    ASSERT_NE(d, nullptr);
    for (int v = 0; v < p.rows; ++v) Exec(*db_, FullRow(*d, *p.fixed, v));
    before.push_back(snapshot(*d, d->table, p.left_out));
  }
  ASSERT_EQ(Column(*db_, "SELECT id FROM DYS008 UNION ALL SELECT id FROM DYS016"),
            (std::vector<std::string>{"1", "2", "1", "2"}));

  ASSERT_EQ(Run().outcome, ArchiveOutcome::kCommitted);

  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    SCOPED_TRACE(pairs[i].history);
    EXPECT_EQ(snapshot(*catalogue_->Find(pairs[i].live), pairs[i].history, pairs[i].left_out), before[i]);
  }
  EXPECT_EQ(Column(*db_, "SELECT CKHDM2 FROM DYS013LS"), std::vector<std::string>{"中文0"});
  // Four places after the point, where every other decimal has two.
  EXPECT_EQ(Column(*db_, "SELECT CAST(NHJSE AS TEXT) FROM DYS013LS"), std::vector<std::string>{"1234.5678"});
  EXPECT_EQ(Column(*db_, "SELECT id FROM DYS008ls WHERE CGSH = '01' ORDER BY id"),
            (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(Column(*db_, "SELECT id FROM DYS016ls WHERE CGSH = '01' ORDER BY id"),
            (std::vector<std::string>{"4", "5"}));
}

// The scenario of the step tests below: two settled invoices of company 01
// with two receipts and three lines each, and two settled claims under two
// detail codes with two receipts each.
std::string SettledScenario() {
  return Invoice("01", "F1", "1") + Receipts("01", "F1", 2) + Lines("01", "F1", 3) + Invoice("01", "F2", "1") +
         Receipts("01", "F2", 2) + Lines("01", "F2", 3) + Claim("01", "101", "1", 1) + ClaimReceipts("01", "101", 2) +
         Claim("01", "102", "1", 2) + ClaimReceipts("01", "102", 2);
}

TEST_P(InvoiceAndClaimArchivingTest, TheFirstFailingSaveEndsTheStepsSaving) {
  struct Save {
    const char* table;
    const char* operation;  // DELETE from a live table, INSERT into a history table
    std::int64_t rows;      // what the save writes in the scenario
  };
  struct Case {
    const char* step;
    WindowFunction function;
    std::vector<Save> saves;  // in the step's order
  };
  const Case cases[] = {
      {"invoices",
       wf_ys007_013,
       {{"DYS013", "DELETE", 2}, {"DYS013LS", "INSERT", 2}, {"DYS008", "DELETE", 4}, {"DYS008ls", "INSERT", 4},
        {"DYS014", "DELETE", 6}, {"DYS014ls", "INSERT", 6}}},
      {"claims",
       wf_ys007_015,
       {{"DYS015", "DELETE", 2}, {"DYS015ls", "INSERT", 2}, {"DYS016", "DELETE", 4}, {"DYS016ls", "INSERT", 4}}},
  };
  Exec(*db_, SettledScenario());
  for (const Case& c : cases) {
    // failing == saves.size(): no save fails.
    for (std::size_t failing = 0; failing <= c.saves.size(); ++failing) {
      const bool all_succeed = failing == c.saves.size();
      SCOPED_TRACE(std::string(c.step) + (all_succeed ? ": every save succeeds"
                                                      : ": save " + std::to_string(failing + 1) + " (" +
                                                            c.saves[failing].operation + " " +
                                                            c.saves[failing].table + ") fails"));
      if (!all_succeed) Exec(*db_, Refusing(c.saves[failing].operation, c.saves[failing].table));
      std::vector<std::int64_t> before;
      for (const Save& save : c.saves) before.push_back(Count(save.table));

      Step(c.function, all_succeed, [&] {
        for (std::size_t k = 0; k < c.saves.size(); ++k) {
          const Save& save = c.saves[k];
          const std::int64_t written = k < failing ? save.rows : 0;
          EXPECT_EQ(Count(save.table), before[k] + (std::string(save.operation) == "DELETE" ? -written : written))
              << save.table;
        }
      });
      if (!all_succeed) Exec(*db_, testing::DropTrigger(engine(), "t", c.saves[failing].table));
    }
  }
}

// Regression: a dependant read that the database rejected left the step's
// outcome true, so the invoice (or claim) moved without its receipts or lines
// once a later read succeeded.
TEST_P(InvoiceAndClaimArchivingTest, ARejectedDependantReadFailsTheStepBeforeAnySave) {
  struct Case {
    const char* name;
    WindowFunction function;
    const char* read;  // the first read of this text is rejected, the later ones are accepted
    std::vector<std::string> untouched;
  };
  const Case cases[] = {
      {"receipts of the first invoice", wf_ys007_013, "FROM DYS008 WHERE", {"DYS013", "DYS008", "DYS014"}},
      {"lines of the first invoice", wf_ys007_013, "FROM DYS014 WHERE", {"DYS013", "DYS008", "DYS014"}},
      {"receipts of the first detail code", wf_ys007_015, "FROM DYS016 WHERE", {"DYS015", "DYS016"}},
  };
  Exec(*db_, SettledScenario());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> before;
    for (const std::string& table : c.untouched) before.push_back(Count(table));
    // The reads refused are the row path's: no step is moved in the database.
    FaultyConnection step_db(*db_);
    step_db.HideAddresses();
    step_db.set_fail_prepare(c.read, 1);

    auto nothing_written = [&] {
      for (std::size_t k = 0; k < c.untouched.size(); ++k) {
        EXPECT_EQ(Count(c.untouched[k]), before[k]) << c.untouched[k];
      }
      for (const char* history : {"DYS013LS", "DYS008ls", "DYS014ls", "DYS015ls", "DYS016ls"}) {
        EXPECT_EQ(Count(history), 0) << history;
      }
    };
    Step(c.function, false, nothing_written, &step_db);

    FaultyConnection run_db(*db_);
    run_db.HideAddresses();
    run_db.set_fail_prepare(c.read, 1);
    RunResult r = Run(&run_db);
    EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
    EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
    nothing_written();
  }
}

// Regression: the receipt and line row sets are only bound, not read, at a
// step's start, so deletions that a failed run left pending in them were
// saved by the next press in the same window, without copies.
TEST_P(InvoiceAndClaimArchivingTest, ASecondPressInTheSameWindowSavesNothingTheFirstLeftPending) {
  Exec(*db_, Invoice("01", "F1", "1") + Receipts("01", "F1", 2) + Lines("01", "F1", 3) + Claim("01", "101", "1", 1) +
                 ClaimReceipts("01", "101", 2) +
                 // The invoice copies and the claim copies are refused: the dependants' deletions stay unsaved.
                 Refusing("INSERT", "DYS013LS") + Refusing("INSERT", "DYS015ls", "t2"));
  testing::OpenWindow window(*db_, "01");
  RunResult first = window.Press();
  ASSERT_EQ(first.script.result, 1);
  ASSERT_EQ(first.outcome, ArchiveOutcome::kRolledBack);

  // Meanwhile the invoice and the claim are reopened: nothing is settled now.
  Exec(*db_, testing::DropTrigger(engine(), "t", "DYS013LS") + testing::DropTrigger(engine(), "t2", "DYS015ls") +
                 "UPDATE DYS013 SET LHXBS = 0; UPDATE DYS015 SET NHXBS = 0;");
  RunResult second = window.Press();
  ASSERT_EQ(second.script.result, 1);

  EXPECT_EQ(second.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Count("DYS008"), 2);
  EXPECT_EQ(Count("DYS014"), 3);
  EXPECT_EQ(Count("DYS016"), 2);
  EXPECT_EQ(Count("DYS008ls") + Count("DYS014ls") + Count("DYS016ls"), 0);
}

TEST_P(InvoiceAndClaimArchivingTest, ALockedDatabaseIsWaitedForOnceAndNothingMoves) {
  Exec(*db_, SettledScenario());
  auto other = database_->Connect(50);
  ASSERT_TRUE(other.ok()) << other.status().message();
  ASSERT_TRUE((*other)->Begin().ok());
  // SQLite's writer holds the whole database from its Begin on; a PostgreSQL
  // writer holds the rows it locked.
  if (!sqlite()) Exec(**other, "SELECT 1 FROM DYS013 FOR UPDATE; SELECT 1 FROM DYS015 FOR UPDATE;");
  auto waiting = database_->Connect(100);
  ASSERT_TRUE(waiting.ok()) << waiting.status().message();
  FaultyConnection counted(**waiting);

  RunResult r = Run(&counted);

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
  // Each attempt waits out the busy timeout: the steps must not wait again.
  EXPECT_EQ(counted.begins(), 1);
  ASSERT_TRUE((*other)->Rollback().ok());
  EXPECT_EQ(Count("DYS013") + Count("DYS015"), 4);
  EXPECT_EQ(Count("DYS013LS") + Count("DYS015ls"), 0);
}

// Regression: row counters of 16 bits stopped at 32,767 settled invoices or claims.
TEST_P(InvoiceAndClaimArchivingTest, MovesMoreSettledRowsThanASixteenBitCounterHolds) {
  const int count = 32770;
  const std::string n = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(count) + ") ";
  // Only the last invoice and the last claim, beyond the limit, have a receipt.
  Exec(*db_, n + "INSERT INTO DYS013 (CFPH, CGSH, LHXBS) SELECT 'F' || i, '01', 1 FROM n;" + n +
                 "INSERT INTO DYS015 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, NHXBS) SELECT '01', '2025-01-01 00:00:00', "
                 "'01', i, CASE WHEN i = " + std::to_string(count) + " THEN 'LST' ELSE '000' END, 1 FROM n;" +
                 Receipts("01", "F" + std::to_string(count), 1) + ClaimReceipts("01", "LST", 1));

  RunResult r = Run();

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Count("DYS013LS"), count);
  EXPECT_EQ(Count("DYS015ls"), count);
  EXPECT_EQ(Count("DYS008ls"), 1);
  EXPECT_EQ(Count("DYS016ls"), 1);
  EXPECT_EQ(Count("DYS013") + Count("DYS015") + Count("DYS008") + Count("DYS016"), 0);
}

// Every statement and the commit fail in turn. Whatever fails, each row ends
// either untouched or archived exactly once, and the outcome is the true one.
TEST_P(InvoiceAndClaimArchivingTest, EveryInjectedFaultLeavesEachRowOnceAndATrueOutcome) {
  struct Pair {
    const char* live;
    const char* history;
    const char* name;  // what tells the rows apart
    std::int64_t rows, moving;
  };
  const Pair pairs[] = {
      {"DYS013", "DYS013LS", "CFPH", 3, 2},          {"DYS008", "DYS008ls", "CFPH || CSKPJH", 3, 2},
      {"DYS014", "DYS014ls", "CFPH || CCPH", 4, 3},  {"DYS015", "DYS015ls", "CMXDM || NPZH", 4, 3},
      {"DYS016", "DYS016ls", "CMXDM || CBZ", 3, 2},
  };
  const std::string rows = Invoice("01", "F1", "1") + Receipts("01", "F1", 2) + Lines("01", "F1", 1) +
                           Invoice("01", "F2", "1") + Lines("01", "F2", 2) + Invoice("01", "F3", "0") +
                           Receipts("01", "F3", 1) + Lines("01", "F3", 1) + Claim("01", "101", "1", 1) +
                           Claim("01", "101", "1", 2) + Claim("01", "103", "1", 3) + ClaimReceipts("01", "101", 2) +
                           Claim("01", "102", "0", 4) + ClaimReceipts("01", "102", 1);
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    Refill(rows);
    FaultyConnection faulty(*db_);
    faulty.set_fail_at(n);

    RunResult r = Run(&faulty);

    EXPECT_FALSE(db_->InTransaction()) << "the run left its transaction open";
    for (const Pair& p : pairs) {
      const std::int64_t archived = Count(p.history);
      EXPECT_EQ(Count(p.live) + archived, p.rows) << p.live;
      EXPECT_EQ(Scalar(*db_, std::string("SELECT count(*) FROM (SELECT ") + p.name + " AS k FROM " + p.live +
                                 " UNION ALL SELECT " + p.name + " FROM " + p.history +
                                 ") AS both_tables GROUP BY k HAVING count(*) > 1"),
                -1)
          << "a row of " << p.live << " is both live and archived, or archived twice";
      EXPECT_EQ(archived, r.outcome == ArchiveOutcome::kCommitted ? p.moving : 0) << p.history;
    }
    if (r.outcome != ArchiveOutcome::kCommitted) {
      // A runtime error shows no message; a rolled-back run shows the failure.
      const std::vector<std::string> shown = {kArchiveFailed};
      EXPECT_EQ(r.messages, r.script.result == 1 ? shown : std::vector<std::string>{});
    }
    if (!faulty.fired()) {
      EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
      break;
    }
    testing::ExpectFailureUnlessGoneAround(r, faulty);
  }
  EXPECT_GT(n, 20) << "the scenario should take many operations";
}

}  // namespace
}  // namespace ys007
