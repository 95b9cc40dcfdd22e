// The date cut-off transfer wf_zzrq, on its own and as the four calls of the
// archive run, against a real database of each engine with the built-in schema.

#include "engine/steps/date_cutoff_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/console_host.h"
#include "host/schema_script.h"
#include "platform/values/runtime_error.h"
#include "platform/data/sqlite/sqlite_connection.h"
#include "tests/support/archive_press.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"
#include "tests/support/forwarding_host.h"
#include "window/archive_window_definition.h"
#include "window/archive_window_roles.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using testing::Column;
using testing::Exec;
using testing::FaultyConnection;
using testing::RunResult;
using testing::Scalar;
using testing::SignedOn;

// A host whose accounting year runs from April to March and is named after
// the calendar year it begins in; it counts the periods it was asked for.
class FiscalYearHost final : public testing::ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;

  // Counts the call before looking at the date, so a null date counts as asked too, and leaves the
  // answer in gs_kjn and gs_kjy, where the caller reads it. 2026-02-10 gives year 2025 and period
  // 11, 2026-04-01 gives 2026 and 01, 2027-03-31 gives 2026 and 12.
  void f_kjrqssny(const Value& /*company*/, const Value& date) override {
    ++asked;
    if (date.is_null()) {
      // Both globals are overwritten even without a date, so the answer for the row before cannot
      // pass for this one's.
      globals().gs_kjn = globals().gs_kjy = Value::Null(ValueKind::kText);
      return;
    }
    const Date d = date.date();
    // April becomes period 1 and December 9; January to March follow as 10 to 12 and belong to the
    // year that began the April before.
    const int month = d.month() >= 4 ? d.month() - 3 : d.month() + 9;
    globals().gs_kjn = Value::Text(std::to_string(d.month() >= 4 ? d.year() : d.year() - 1));
    // Periods have two digits, so 3 is written as "03" while 12 needs no padding.
    globals().gs_kjy = Value::Text((month < 10 ? "0" : "") + std::to_string(month));
  }

  // Public so that a test can compare it with the number of rows it expects to be judged.
  int asked = 0;
};

class DateCutoffTransferTest : public testing::SchemaDatabaseTest {
 protected:
  // The tests rely on these ledger rows: 01 is in 2026, 02 in 2025, and 04 has a row whose year is
  // null. Company 03 has no row on purpose, which is a different case from a null year.
  void SetUp() override {
    OpenDatabase("INSERT INTO dzz001 VALUES ('01', '2026', '11'), ('02', '2025', '12'), ('04', NULL, NULL);");
  }

  // Presses the archive button once in a freshly opened window.
  RunResult Run(const std::string& company, Connection* through = nullptr) {
    RunResult r = testing::PressOnce(through ? *through : *db_, company);
    // Every press through this helper must end without a runtime error. A test in which the script
    // may break off has to call PressOnce itself, as the injected-fault test does.
    EXPECT_EQ(r.script.result, 1);
    return r;
  }

  // The window's controls, for calling wf_zzrq on its own.
  std::unique_ptr<ArchiveControls> Controls() {
    auto controls = ArchiveControls::Create(ArchiveWindowRoles(), ArchiveWindowDefinition().controls, *catalogue_);
    EXPECT_TRUE(controls.ok()) << controls.status().message();
    return std::move(controls).value();
  }
  // The row sets of the window's `n`-th dated pair: DYS009's is the first, DYS017's the second.
  static ArchiveControls::TablePair Dated(const ArchiveControls& controls, std::size_t n) {
    return ArchiveControls::Pair(controls.dated_pairs()[n].controls);
  }

  // One note of DYS009; rows of a company are read in the order of `bill`.
  static std::string Bill(const std::string& company, const std::string& bill, const std::string& drq) {
    // `drq` goes into the statement as it is, so a caller passes either a quoted literal or NULL.
    // The other texts are put between quotes without escaping and must not contain one. Only
    // `bill` tells the notes of a company apart, since the customer and CYPJH are the same in
    // each.
    return "INSERT INTO DYS009 (CGSH, DRQ, CKHDM, CHPPJH, CYPJH, NHPJE) VALUES ('" + company + "', " + drq +
           ", 'K1', '" + bill + "', 'Y1', 100.5);\n";
  }
  // The sort makes the result comparable with a list written in bill order, whatever order the
  // database returns rows in.
  std::vector<std::string> Bills(const std::string& table) {
    return Column(*db_, "SELECT CHPPJH FROM " + table + " ORDER BY CHPPJH");
  }
};

// Each test below runs once for every engine, on a fixture of its own.
INSTANTIATE_TEST_SUITE_P(Engines, DateCutoffTransferTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

// One run judges all these rows, so a row that stays or cannot be read must not disturb the one
// after it. Rows 02 to 04 also check that removing a row does not make the loop skip its
// neighbour.
TEST_P(DateCutoffTransferTest, RowsOfAnotherYearMoveWhateverTheirMonth) {
  struct Case {
    const char* bill;  // read in this order; 18 characters at most, as CHPPJH holds
    const char* company;
    std::string drq;
    bool moves;
  };
  // A date that is none: a month 13, which SQLite keeps as text, or PostgreSQL's
  // timestamp beyond every date.
  const std::string none = sqlite() ? "2025-13-01 00:00:00" : "infinity";
  // Company 01 is in 2026; rows 02 to 04 move one after another.
  const Case cases[] = {
      {"01 current year", "01", "'2026-01-15 08:00:00'", false},
      {"02 earlier year", "01", "'2024-06-30 00:00:00'", true},
      {"03 last instant", "01", "'2025-12-31 23:59:59.999999'", true},
      {"04 later year", "01", "'2027-01-01 00:00:00'", true},
      {"05 earlier month", "01", "'2026-03-01 00:00:00'", false},
      {"06 no date", "01", "NULL", false},
      {"07 no such date", "01", "'" + none + "'", false},
      {"08 date, no time", "01", "'2023-02-28'", true},
      {"09 after a null", "01", "'2026-12-31 23:59:59'", false},
      {"10 last row", "01", "'2020-01-01 00:00:00'", true},
      {"11 other company", "02", "'2020-01-01 00:00:00'", false},
  };
  std::string rows;
  // The expected contents of both tables are derived from `moves`. The bills begin with ascending
  // two-digit numbers, so the order in which they are added here is also the order Bills returns.
  std::vector<std::string> live, history;
  for (const Case& c : cases) {
    rows += Bill(c.company, c.bill, c.drq);
    (c.moves ? history : live).push_back(c.bill);
  }
  Exec(*db_, rows);

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Bills("DYS009ls"), history);
  EXPECT_EQ(Bills("DYS009"), live);
  // Only the unreadable date is reported; a null date is no fault of the data.
  ASSERT_EQ(r.kept_back.size(), 1u);
  EXPECT_EQ(r.kept_back[0].table, "DYS009");
  // The key names all four key columns with their values, enough to find the row that stayed
  // behind.
  EXPECT_EQ(r.kept_back[0].key, "CGSH='01', CKHDM='K1', CHPPJH='07 no such date', CYPJH='Y1'");
  // The reason quotes the stored value itself, which differs by engine: the text with month 13 on
  // SQLite, infinity on PostgreSQL.
  EXPECT_THAT(r.kept_back[0].reason, HasSubstr("drq '" + none + "' is not a date"));
}

TEST_P(DateCutoffTransferTest, TheHostsPeriodRuleDecidesAndItsLastAnswerStays) {
  // By calendar years of 2026 the first row would stay and the third move.
  Exec(*db_, Bill("01", "1", "'2026-02-10 00:00:00'") + Bill("01", "2", "'2026-04-01 00:00:00'") +
                 Bill("01", "3", "'2027-03-31 00:00:00'") + Bill("02", "4", "'2020-01-01 00:00:00'"));
  FiscalYearHost host(*db_, SignedOn("01"));
  auto controls = Controls();

  const ArchiveControls::TablePair dys009 = Dated(*controls, 0);
  wf_zzrq(*controls, host, host.globals().gs_yhssgsh, dys009.live, dys009.history, "drq", host.run_observer());

  EXPECT_TRUE(controls->ib_cg);
  EXPECT_EQ(host.asked, 3) << "once for each row of the company";
  EXPECT_EQ(host.globals().gs_kjn.DebugString(), "2026");
  EXPECT_EQ(host.globals().gs_kjy.DebugString(), "12");
  EXPECT_EQ(Bills("DYS009ls"), std::vector<std::string>{"1"});
  EXPECT_EQ(Bills("DYS009"), (std::vector<std::string>{"2", "3", "4"}));
}

TEST_P(DateCutoffTransferTest, CallsThatMoveNothing) {
  Exec(*db_, Bill("03", "1", "'2020-01-01 00:00:00'") + Bill("04", "2", "'2020-01-01 00:00:00'"));
  struct Case {
    const char* name;
    const char* company;
    bool ib_cg;
    int asked;
  };
  const Case cases[] = {
      // Regression: without a dzz001 row the current year read as empty, and every row moved.
      {"no dzz001 row", "03", false, 0},
      {"a null current year", "04", true, 1},
      {"no rows of the company", "01", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalYearHost host(*db_, SignedOn(c.company));
    host.globals().gs_kjn = Value::Text("before");
    auto controls = Controls();
    controls->ib_cg = !c.ib_cg;

    const ArchiveControls::TablePair dys009 = Dated(*controls, 0);
    wf_zzrq(*controls, host, host.globals().gs_yhssgsh, dys009.live, dys009.history, "drq", host.run_observer());

    EXPECT_EQ(controls->ib_cg, c.ib_cg);
    EXPECT_EQ(host.asked, c.asked);
    if (c.asked == 0) {
      EXPECT_EQ(host.globals().gs_kjn.DebugString(), "before");
    }
    EXPECT_TRUE(host.sqlca().Commit().ok());
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS009"), 2);
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS009ls"), 0);
  }
}

// The three rows of 2025 share company, customer and second. If the fraction were lost on the way
// they would have one key in DYS020ls, and if it were cut to tenths .2 and .25 still would.
TEST_P(DateCutoffTransferTest, RowsThatDifferOnlyByAFractionOfASecondAreDistinct) {
  // The key of DYS020 is company, customer and the date-time dczrq.
  Exec(*db_, "INSERT INTO DYS020 (CGSH, CKHDM, NYE, DCZRQ) VALUES "
             "('01', 'K1', 1, '2025-06-30 23:00:00.1'), ('01', 'K1', 2, '2025-06-30 23:00:00.2'), "
             "('01', 'K1', 3, '2025-06-30 23:00:00.25'), ('01', 'K1', 4, '2026-06-30 23:00:00.1');");

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  // The cast makes the amount read the same on both engines, whatever decimals its column shows.
  EXPECT_EQ(Column(*db_, "SELECT DCZRQ || ' ' || CAST(NYE AS INTEGER) FROM DYS020ls ORDER BY DCZRQ"),
            (std::vector<std::string>{"2025-06-30 23:00:00.1 1", "2025-06-30 23:00:00.2 2",
                                      "2025-06-30 23:00:00.25 3"}));
  EXPECT_EQ(Column(*db_, "SELECT DCZRQ FROM DYS020"), std::vector<std::string>{"2026-06-30 23:00:00.1"});
}

// P1 and P3 move, P2 and P4 are due but do not fit the history layout, and P5 is not due. A row
// that cannot be carried over whole stays in the live table instead of losing a value.
TEST_P(DateCutoffTransferTest, NotesMoveIntoTheirOwnLayoutsOrAreKeptBack) {
  Exec(*db_, "INSERT INTO DYS017 (CGSH, CPJH, NDQMZ, NTXL, NTXX, NTXJE, DCZRQ, NTXQ) VALUES "
             "('01', 'P1', '1234.5', 25, '12', 0.1, '2025-03-04 05:06:07', NULL), "
             "('01', 'P2', 1, 25, 1, 1, '2025-03-04 05:06:07', 30), "
             "('01', 'P3', 2, 26, 2, 2, '2024-01-01 00:00:00', NULL), "
             "('01', 'P4', 3, 123, 3, 3, '2024-01-01 00:00:00', NULL), "
             "('01', 'P5', 4, 27, 4, 4, '2026-01-01 00:00:00', 30);"
             "INSERT INTO DYS018 (CGSH, CPJH, CZHBSR, CQFYHJC, CZRDW, DCZRQ, CCZR) VALUES "
             "('01', 'E1', 'holder', 'bank', 'payee', '2025-03-04 05:06:07', 'op');");

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted) << "rows kept back do not fail the run";
  // Amounts arrive with two decimals however they were entered: the text '1234.5' becomes 1234.50,
  // '12' becomes 12.00 and 0.1 becomes 0.10.
  EXPECT_EQ(Column(*db_, "SELECT CPJH || ' ' || NDQMZ || ' ' || NTXL || ' ' || NTXX || ' ' || NTXJE || ' ' || "
                         "CASE WHEN DTXQ IS NULL THEN 'null' ELSE 'set' END FROM DYS017LS ORDER BY CPJH"),
            (std::vector<std::string>{"P1 1234.50 25 12.00 0.10 null", "P3 2.00 26 2.00 2.00 null"}));
  EXPECT_EQ(Column(*db_, "SELECT CPJH FROM DYS017 ORDER BY CPJH"), (std::vector<std::string>{"P2", "P4", "P5"}));
  // E1 moves although its CZHBSR holds a value. The history table has CZCBSR instead, which stays
  // null: nothing is carried across between the two names.
  EXPECT_EQ(Column(*db_, "SELECT CZRDW || ' ' || DCZRQ || ' ' || CCZR || ' ' || "
                         "CASE WHEN CZCBSR IS NULL THEN 'null' ELSE 'set' END FROM DYS018LS"),
            std::vector<std::string>{"payee 2025-03-04 05:06:07 op null"});
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS018"), 0);
  // P5 is of the current year: it stays without being due, so nothing is said of it.
  ASSERT_EQ(r.kept_back.size(), 2u);
  // Kept-back rows are reported in the order they were read, so P2 comes before P4.
  EXPECT_EQ(r.kept_back[0].table, "DYS017");
  EXPECT_EQ(r.kept_back[0].key, "CGSH='01', CPJH='P2'");
  EXPECT_EQ(r.kept_back[0].reason, "ntxq holds 30, and DYS017LS has no column for it");
  EXPECT_EQ(r.kept_back[1].key, "CGSH='01', CPJH='P4'");
  EXPECT_THAT(r.kept_back[1].reason, HasSubstr("ntxl 123 takes 3 bytes"));
}

// A DYS017 amount stored as an SQLite real was read through 15 significant
// digits, so 12345678901234.56 arrived in DYS017LS as '12345678901234.60'.
TEST_P(DateCutoffTransferTest, LargeAmountsArriveInDys017lsExactToTheirPlaces) {
  // Both large amounts have 16 significant digits, 14 before the point and 2 after, one more than
  // a 15-digit conversion keeps. The 0.1 checks that a small real still ends as 0.10.
  Exec(*db_, "INSERT INTO DYS017 (CGSH, CPJH, NDQMZ, NTXL, NTXX, NTXJE, DCZRQ) VALUES "
             "('01', 'P1', 12345678901234.56, 25, 0.1, -65432109876543.21, '2025-03-04 05:06:07');");
  if (sqlite()) {
    // The test only means something on SQLite if the values are stored as reals, so that is
    // established before the run.
    ASSERT_EQ(Column(*db_, "SELECT typeof(NDQMZ) || ' ' || typeof(NTXX) || ' ' || typeof(NTXJE) FROM DYS017"),
              std::vector<std::string>{"real real real"});
  }

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_TRUE(r.kept_back.empty());
  EXPECT_EQ(Column(*db_, "SELECT NDQMZ || ' ' || NTXX || ' ' || NTXJE FROM DYS017LS"),
            std::vector<std::string>{"12345678901234.56 0.10 -65432109876543.21"});
}

// A DYS017 amount stored as a real was read rounded to its two places, so
// 0.001 arrived in DYS017LS as '0.00' and its live row was deleted.
TEST_P(DateCutoffTransferTest, RealAmountsWithMorePlacesThanTheirColumnAreKeptBack) {
  struct Case {
    const char* ndqmz;    // an SQL number, stored as a real
    const char* carried;  // DYS017LS.NDQMZ, or nullptr: kept back
  };
  const Case cases[] = {
      {"0.001", nullptr},
      {"1.005", nullptr},
      {"12.345", nullptr},
      {"0.30000000000000004", nullptr},  // 0.1 + 0.2 in binary floating point
      {"0.1", "0.10"},
      {"0.3", "0.30"},
      {"1234.5", "1234.50"},
      {"99999999999999.99", "99999999999999.98"},  // stored as 99999999999999.984375
  };
  // PostgreSQL keeps a real only in a column of a floating-point type.
  if (!sqlite()) Exec(*db_, "ALTER TABLE DYS017 ALTER COLUMN NDQMZ TYPE DOUBLE PRECISION;");
  std::vector<std::string> moved, kept, reasons;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string cpjh = "P" + std::to_string(i);
    Exec(*db_, "INSERT INTO DYS017 (CGSH, CPJH, NDQMZ, DCZRQ) VALUES ('01', '" + cpjh + "', " + cases[i].ndqmz +
                   ", '2024-01-01 00:00:00');");
    if (cases[i].carried) {
      moved.push_back(cpjh + " " + cases[i].carried);
    } else {
      kept.push_back(cpjh);
      reasons.push_back("ndqmz: " + std::string(cases[i].ndqmz) + " has more than 2 places");
    }
  }
  if (sqlite()) {
    EXPECT_EQ(Column(*db_, "SELECT DISTINCT typeof(NDQMZ) FROM DYS017"), std::vector<std::string>{"real"});
  }

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Column(*db_, "SELECT CPJH || ' ' || NDQMZ FROM DYS017LS ORDER BY CPJH"), moved);
  EXPECT_EQ(Column(*db_, "SELECT CPJH FROM DYS017 ORDER BY CPJH"), kept);
  std::vector<std::string> said;
  for (const KeptBackRow& k : r.kept_back) said.push_back(k.reason);
  EXPECT_EQ(said, reasons);
}

// A text too long for DYS017LS.NTXL was said to be more than "char(2)" holds,
// the row set's type, where the table declares the column VARCHAR(2).
TEST_P(DateCutoffTransferTest, ATooLongTextNamesItsColumnAsTheDatabaseDeclaresIt) {
  struct Case {
    const char* declared;  // NTXL of DYS017LS
    const char* sqlite;    // the end of the reason
    const char* postgresql;
  };
  const Case cases[] = {
      {"VARCHAR(2)", "DYS017LS.NTXL VARCHAR(2) holds", "DYS017LS.NTXL character varying(2) holds"},
      {"CHAR(2)", "DYS017LS.NTXL CHAR(2) holds", "DYS017LS.NTXL character(2) holds"},
      // The copy keeps to the row set's two bytes whatever the table would take.
      {"TEXT", "DYS017LS.NTXL char(2) holds (declared TEXT)", "DYS017LS.NTXL char(2) holds (declared text)"},
      {"VARCHAR(10)", "DYS017LS.NTXL char(2) holds (declared VARCHAR(10))",
       "DYS017LS.NTXL char(2) holds (declared character varying(10))"},
  };
  const RowSetDefinition& history = *catalogue_->Find("d_ys007_dys017ls");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    std::string table = testing::UntypedTable(engine(), history);
    const std::string loose = sqlite() ? "NTXL, " : "NTXL TEXT, ";
    table.replace(table.find(loose), loose.size(), std::string("NTXL ") + c.declared + ", ");
    Exec(*db_, "DROP TABLE DYS017LS; " + table + "DELETE FROM DYS017; "
               "INSERT INTO DYS017 (CGSH, CPJH, NTXL, DCZRQ) VALUES ('01', 'P1', 123, '2024-01-01 00:00:00');");

    RunResult r = Run("01");

    ASSERT_EQ(r.kept_back.size(), 1u);
    EXPECT_EQ(r.kept_back[0].reason, std::string("ntxl 123 takes 3 bytes as text, more than ") +
                                         (sqlite() ? c.sqlite : c.postgresql));
  }
}

// The key of a kept-back row showed its Chinese text as escaped bytes and a
// quote in it undoubled: CPJH='\xe8\xae\xb0'7'.
TEST_P(DateCutoffTransferTest, AKeptBackRowsKeyReadsAsItWasTyped) {
  // The row is due by its year and held back by NTXQ alone. The doubled quote is SQL spelling: the
  // stored CPJH contains a single one.
  Exec(*db_, "INSERT INTO DYS017 (CGSH, CPJH, DCZRQ, NTXQ) VALUES ('01', '记''7', '2025-03-04 05:06:07', 30);");

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  ASSERT_EQ(r.kept_back.size(), 1u);
  EXPECT_EQ(r.kept_back[0].key, "CGSH='01', CPJH='记''7'");
}

TEST_P(DateCutoffTransferTest, AFailedSaveEndsTheSaving) {
  struct Case {
    const char* name;
    const char* refused;  // "DELETE" from or "INSERT" into `table`; "" for none
    const char* table;
    bool ib_cg;
    std::int64_t live, history;  // in the open transaction after the call
  };
  const Case cases[] = {
      {"both saves succeed", "", "", true, 1, 3},
      // The history rows must not be written when the live rows could not be deleted.
      {"the live save fails", "DELETE", "DYS009", false, 3, 1},
      {"the history save fails", "INSERT", "DYS009ls", false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec(*db_, "DELETE FROM DYS009; DELETE FROM DYS009ls;");
    Exec(*db_, Bill("01", "1", "'2024-01-01 00:00:00'") + Bill("01", "2", "'2025-01-01 00:00:00'") +
                   Bill("01", "3", "'2026-01-01 00:00:00'") +
                   "INSERT INTO DYS009ls (CGSH, CKHDM, CHPPJH, CYPJH) VALUES ('01', 'K1', '0', 'Y1');");
    if (*c.refused != '\0') Exec(*db_, testing::RefusingTrigger(engine(), "t", c.refused, c.table, "", "no"));
    std::ostringstream out;
    ConsoleHost host(*db_, SignedOn("01"), out);
    auto controls = Controls();
    controls->ib_cg = !c.ib_cg;

    const ArchiveControls::TablePair dys009 = Dated(*controls, 0);
    wf_zzrq(*controls, host, host.globals().gs_yhssgsh, dys009.live, dys009.history, "drq", host.run_observer());

    EXPECT_EQ(controls->ib_cg, c.ib_cg);
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS009"), c.live);
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS009ls"), c.history);
    EXPECT_TRUE(host.sqlca().Rollback().ok());
    if (*c.refused != '\0') Exec(*db_, testing::DropTrigger(engine(), "t", c.table));
  }
}

// The later the refusing table, the more calls have already succeeded. With DYS020ls the first
// three have moved their rows, and the rollback must return those as well.
TEST_P(DateCutoffTransferTest, AnyFailedCallRollsTheRunBack) {
  const char* refusing[] = {"DYS009ls", "DYS017LS", "DYS018LS", "DYS020ls"};  // the first call to the last
  for (const char* table : refusing) {
    SCOPED_TRACE(table);
    // Each of the four live tables gets one row of 2024, so every call has something to move and
    // reaches its insert.
    Exec(*db_, testing::RefusingTrigger(engine(), "t", "INSERT", table, "", "no") +
                   Bill("01", "1", "'2024-01-01 00:00:00'") +
                   "INSERT INTO DYS017 (CGSH, CPJH, DCZRQ) VALUES ('01', 'P1', '2024-01-01');"
                   "INSERT INTO DYS018 (CGSH, CPJH, DCZRQ) VALUES ('01', 'E1', '2024-01-01');"
                   "INSERT INTO DYS020 (CGSH, CKHDM, DCZRQ) VALUES ('01', 'K1', '2024-01-01');");

    RunResult r = Run("01");

    EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
    EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
    for (const char* live : {"DYS009", "DYS017", "DYS018", "DYS020"}) {
      EXPECT_EQ(Scalar(*db_, std::string("SELECT count(*) FROM ") + live), 1) << live << " lost its row";
    }
    // The next case inserts the same four rows again and expects a count of 1 in each table, so
    // these must go first.
    Exec(*db_, testing::DropTrigger(engine(), "t", table) +
                   "DELETE FROM DYS009; DELETE FROM DYS017; DELETE FROM DYS018; DELETE FROM DYS020;");
  }
}

TEST_P(DateCutoffTransferTest, CallsThatTheRuntimeCannotPerformMoveNothing) {
  struct Case {
    const char* name;
    std::size_t history_of;  // the dated pair whose history row set is passed
    const char* col;
    const char* error;
  };
  const Case cases[] = {
      {"a column that holds no date", 0, "ckhdm", "no datetime column named 'ckhdm'"},
      {"a column the rows lack", 0, "dczrq", "no datetime column named 'dczrq'"},
      {"a history table of another key", 1, "drq", "cannot copy rows of d_ys007_dys009 into d_ys007_dys017ls"},
  };
  Exec(*db_, Bill("01", "1", "'2024-01-01 00:00:00'"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    ConsoleHost host(*db_, SignedOn("01"), out);
    auto controls = Controls();
    controls->ib_cg = true;

    try {
      wf_zzrq(*controls, host, host.globals().gs_yhssgsh, Dated(*controls, 0).live,
              Dated(*controls, c.history_of).history, c.col, host.run_observer());
      ADD_FAILURE() << "no runtime error";
    } catch (const RuntimeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }

    EXPECT_TRUE(controls->ib_cg) << "a function ended by a runtime error leaves ib_cg as it was";
    EXPECT_EQ(Dated(*controls, 0).live.BufferCountForTest(Buffer::kDelete), 0);
    EXPECT_TRUE(host.sqlca().Rollback().ok());
  }
}

// Regression: row counters of 16 bits stopped at 32,767 rows.
TEST_P(DateCutoffTransferTest, FortyThousandNotesMoveInOneCall) {
  // NTXL is i % 100, so it stays within two digits; a three-digit value would keep the row back,
  // as with P4 above. Row Q is of the current year and shows that the call still selects among so
  // many rows.
  Exec(*db_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
             "INSERT INTO DYS017 (CGSH, CPJH, NDQMZ, NTXL, DCZRQ) "
             "SELECT '01', 'P' || i, i + 0.5, i % 100, '2025-06-30 12:00:00' FROM n;"
             "INSERT INTO DYS017 (CGSH, CPJH, DCZRQ) VALUES ('01', 'Q', '2026-01-01');");

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS017LS"), 40000);
  // Looks at the row generated last: 40000 + 0.5 arrives as 40000.50, and 40000 % 100 as 0.
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS017LS WHERE NDQMZ = '40000.50' AND NTXL = '0'"), 1);
  EXPECT_EQ(Column(*db_, "SELECT CPJH FROM DYS017"), std::vector<std::string>{"Q"});
}

// Every statement and the commit fail in turn. Whatever fails, each row ends
// either untouched or archived exactly once, and the outcome is the true one.
TEST_P(DateCutoffTransferTest, EveryInjectedFaultLeavesATrueOutcome) {
  const std::string rows = Bill("01", "1", "'2024-01-01 00:00:00'") + Bill("01", "2", "'2026-01-01 00:00:00'") +
                           "INSERT INTO DYS017 (CGSH, CPJH, DCZRQ, NTXQ) VALUES ('01', 'P1', '2024-01-01', NULL), "
                           "('01', 'P2', '2024-01-01', 5);"
                           "INSERT INTO DYS020 (CGSH, CKHDM, DCZRQ) VALUES ('01', 'K1', '2025-01-01');";
  auto live = [&] {
    return Scalar(*db_, "SELECT (SELECT count(*) FROM DYS009) + (SELECT count(*) FROM DYS017) + "
                        "(SELECT count(*) FROM DYS020)");
  };
  auto archived = [&] {
    return Scalar(*db_, "SELECT (SELECT count(*) FROM DYS009ls) + (SELECT count(*) FROM DYS017LS) + "
                        "(SELECT count(*) FROM DYS020ls)");
  };
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    Exec(*db_, "DELETE FROM DYS009; DELETE FROM DYS009ls; DELETE FROM DYS017; DELETE FROM DYS017LS; "
               "DELETE FROM DYS020; DELETE FROM DYS020ls;" + rows);
    FaultyConnection faulty(*db_);
    faulty.set_fail_at(n);

    RunResult r = testing::PressOnce(faulty, "01");

    EXPECT_FALSE(db_->InTransaction()) << "the run left its transaction open";
    EXPECT_EQ(live() + archived(), 5);
    if (r.outcome == ArchiveOutcome::kCommitted) {
      EXPECT_EQ(archived(), 3);
      EXPECT_EQ(Bills("DYS009"), std::vector<std::string>{"2"});
    } else {
      EXPECT_EQ(archived(), 0);
      EXPECT_EQ(r.messages.size(), r.script.result == 1 ? 1u : 0u);
    }
    if (!faulty.fired()) {
      EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
      break;
    }
    testing::ExpectFailureUnlessGoneAround(r, faulty);
  }
  EXPECT_GT(n, 8) << "the scenario should take several operations";
}

}  // namespace
}  // namespace ys007
