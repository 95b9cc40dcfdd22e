// Voucher archiving wf_ys007_006, on its own and as the voucher run of the
// archive window, against a real database of each engine with the built-in
// schema.

#include "engine/steps/voucher_archiving.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "host/console_host.h"
#include "host/schema_script.h"
#include "host/run/voucher_run.h"
#include "platform/data/sqlite/sqlite_connection.h"
#include "tests/support/archive_module.h"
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

// The six tables in the order of their saves.
constexpr std::array<const char*, 6> kTables = {"DYS006", "DYS006ls", "DYS007", "DYS007ls", "DYS012", "DYS012ls"};
using Counts = std::array<std::int64_t, 6>;

// A host whose f_kjrqssny writes months without a leading zero ("4").
class PlainMonthHost final : public testing::ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;

  // The base class must run first, because it fills gs_kjy, which is then rewritten in place. Only
  // a leading zero is dropped, so "04" becomes "4" while "10" stays as it is. The null check comes
  // before text() is read.
  void f_kjrqssny(const Value& company, const Value& date) override {
    ForwardingHost::f_kjrqssny(company, date);
    Value& month = globals().gs_kjy;
    if (!month.is_null() && month.text().starts_with('0')) month = Value::Text(month.text().substr(1));
  }
};

// Rows of the three voucher tables; `dpzrq` is SQL ("'2026-04-30 12:00:00'").
std::string Header(const std::string& company, int number, const std::string& dpzrq) {
  // The date is spliced in as it stands, so the caller supplies its quotes. CPZZ is fixed at '01',
  // which leaves the number as the only thing that tells one company's vouchers apart.
  return "INSERT INTO DYS006 (CGSH, DPZRQ, CPZZ, NPZBH, CCZR, LSHBS) VALUES ('" + company + "', " + dpzrq + ", '01', " +
         std::to_string(number) + ", 'op', 1);\n";
}
std::string Line(const std::string& company, int number, int nhh, const std::string& dpzrq) {
  return "INSERT INTO DYS007 (CGSH, DPZRQ, CPZZ, NPZBH, NHH, CZY, CKHDM, NJE, CKHMC) VALUES ('" + company + "', " +
         dpzrq + ", '01', " + std::to_string(number) + ", " + std::to_string(nhh) + ", 'line', 'K" +
         std::to_string(number) + "', 12.5, '客户" + std::to_string(nhh) + "');\n";
}
std::string Link(const std::string& company, int number, const std::string& dpzrq, int id) {
  // Columns not listed here, such as CXSDH and CCPH, are left to the schema, which is why a
  // comparison of whole links has to allow for nulls.
  return "INSERT INTO DYS012 (id, CGSH, DPZRQ, CPZZ, NPZH, CFPH, CKHDM, ckhmc, cbs, NRZSL) VALUES (" +
         std::to_string(id) + ", '" + company + "', " + dpzrq + ", '01', " + std::to_string(number) + ", 'F" +
         std::to_string(number) + "', 'K1', '客户', '1', 3.25);\n";
}
// A voucher whose header, one line and link share one date.
std::string Voucher(const std::string& company, int number, const std::string& dpzrq) {
  // The link takes the voucher's number as its id, so the tests give vouchers of different
  // companies different numbers too.
  return Header(company, number, dpzrq) + Line(company, number, 1, dpzrq) + Link(company, number, dpzrq, number);
}

class VoucherArchivingTest : public testing::SchemaDatabaseTest {
 protected:
  // Companies 01 and 02 are in period 2026/05, 04 lacks its month and 05 its year. Company 03 is
  // left out on purpose, as the case without a row.
  void SetUp() override {
    OpenDatabase("INSERT INTO dzz001 VALUES ('01', '2026', '05'), ('02', '2026', '05'), ('04', '2026', NULL), "
                 "('05', NULL, '05');");
  }

  // Builds the controls straight from the window definition, so that a test can call wf_ys007_006
  // without opening a window and can read ib_cg afterwards.
  std::unique_ptr<ArchiveControls> Controls() {
    auto controls = ArchiveControls::Create(ArchiveWindowRoles(), ArchiveWindowDefinition().controls, *catalogue_);
    EXPECT_TRUE(controls.ok()) << controls.status().message();
    return std::move(controls).value();
  }

  // The result follows kTables, live and history tables alternating: {2, 0, 3, 0, 2, 0} is two
  // headers, three lines and two links, none of them archived. It reads through db_, so it also
  // sees what an open transaction on that connection has written.
  Counts CountAll() {
    Counts counts{};
    for (std::size_t t = 0; t < kTables.size(); ++t) {
      counts[t] = Scalar(*db_, std::string("SELECT count(*) FROM ") + kTables[t]);
    }
    return counts;
  }
  void Clear() {
    for (const char* table : kTables) Exec(*db_, std::string("DELETE FROM ") + table);
  }
  // The vouchers of a table by number; lines as number/nhh.
  std::vector<std::string> Numbers(const std::string& table) {
    // The prefix matches the live table and its "ls" history table alike. Lines need both numbers,
    // since one voucher can have several.
    if (table.starts_with("DYS007")) {
      return Column(*db_, "SELECT NPZBH || '/' || NHH FROM " + table + " ORDER BY NPZBH, NHH");
    }
    // The links name their voucher column NPZH, where the headers have NPZBH.
    const std::string number = table.starts_with("DYS012") ? "NPZH" : "NPZBH";
    return Column(*db_, "SELECT " + number + " FROM " + table + " ORDER BY " + number);
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, VoucherArchivingTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

TEST_P(VoucherArchivingTest, OnlyEarlierMonthsOfTheCurrentYearMove) {
  struct Case {
    const char* name;
    const char* dpzrq;
    bool moves;
  };
  // Company 01 is in period 2026/05.
  const Case cases[] = {
      {"April", "'2026-04-30 23:59:59'", true},
      {"January", "'2026-01-01 00:00:00'", true},
      {"May, the current month", "'2026-05-01 00:00:00'", false},
      {"June", "'2026-06-15 08:00:00'", false},
      {"October, which comes before 5 as text", "'2026-10-01 00:00:00'", false},
      {"December of the year before", "'2025-12-31 23:59:59'", false},
      {"April of the year before", "'2025-04-10 00:00:00'", false},
      {"a date without a time", "'2026-02-28'", true},
      {"the year after", "'2027-01-05 00:00:00'", false},
  };
  // Months of one digit, on either side, are the months of two.
  struct Form {
    const char* name;
    const char* cdqkjy;
    bool plain_host_months;
  };
  // Comparing months as text would go wrong differently in each form. Against '5', October's "10"
  // sorts lower and would move; with the host's one-digit months, April's "4" sorts above "05" and
  // would stay. Against '05' with two-digit months, text and number agree.
  const Form forms[] = {
      {"months of two digits", "'05'", false},
      {"the current month stored as a number", "5", false},
      {"the current month as one digit", "'5'", false},
      {"the host's months of one digit", "'05'", true},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    Clear();
    // Clear() empties only the six voucher tables, so the period has to be set anew for each form.
    Exec(*db_, std::string("UPDATE dzz001 SET cdqkjy = ") + form.cdqkjy + " WHERE cgsh = '01';");
    // Number 100 lies outside the numbers of the cases, so this voucher can be recognised when the
    // tables are read back.
    std::string rows = Voucher("02", 100, "'2026-04-01 00:00:00'");
    // Both lists are filled in the order of the voucher numbers, which is the order Numbers()
    // returns, so they can be compared directly.
    std::vector<std::string> live, history;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      // Case i becomes voucher i + 1; the lookup below takes the 1 off again.
      rows += Voucher("01", static_cast<int>(i) + 1, cases[i].dpzrq);
      (cases[i].moves ? history : live).push_back(cases[i].name);
    }
    // Added last because its number, 100, sorts after those of all the cases.
    live.push_back("another company's April");
    Exec(*db_, rows);
    std::ostringstream out;
    ConsoleHost console(*db_, SignedOn("01"), out);
    PlainMonthHost plain(*db_, SignedOn("01"));
    // The two hosts are different classes, so one side is cast to the shared base to give the
    // conditional a common type.
    HostApplication& host = form.plain_host_months ? static_cast<HostApplication&>(plain) : console;
    const std::vector<std::string>& shown = form.plain_host_months ? plain.messages() : console.messages();
    std::unique_ptr<ModuleRuntime> runtime = testing::LoadArchiveModule(host);
    ASSERT_TRUE(runtime);
    Result<Window*> window = runtime->CreateWindow();
    ASSERT_TRUE(window.ok()) << window.status().message();

    ASSERT_EQ(RunVouchers(*runtime, **window, host).result, 1);

    // Comparing the whole list also proves that no second message was shown.
    ASSERT_EQ(shown, std::vector<std::string>{kArchiveSucceeded});
    // The cases a table holds, by their vouchers' numbers.
    auto held = [&](const std::string& table) {
      std::vector<std::string> names;
      for (const std::string& number : Numbers(table)) {
        const std::size_t n = std::stoul(number);  // of a line "3/1", its voucher 3
        names.push_back(n == 100 ? "another company's April" : cases[n - 1].name);
      }
      return names;
    };
    // Every voucher here has one header, one line and one link of the same date, so the same two
    // lists fit all three pairs of tables.
    for (const char* table : {"DYS006", "DYS007", "DYS012"}) {
      EXPECT_EQ(held(table), live) << table;
      EXPECT_EQ(held(std::string(table) + "ls"), history) << table;
    }
  }
}

TEST_P(VoucherArchivingTest, HeadersLinesAndLinksMoveByTheirOwnDates) {
  const std::string april = "'2026-04-20 10:00:00'", may = "'2026-05-02 10:00:00'";
  // Voucher 1 is of April with a line and its link of May; voucher 2 the other way round.
  Exec(*db_, Header("01", 1, april) + Line("01", 1, 1, april) + Line("01", 1, 2, may) + Link("01", 1, may, 7) +
                 Header("01", 2, may) + Line("01", 2, 1, april) + Line("01", 2, 2, may) + Link("01", 2, april, 8) +
                 "INSERT INTO DYS012ls (id, CGSH, NPZH) VALUES (8, '01', 0);");
  // A PostgreSQL identity goes on from its own counter, not from the largest
  // id stored; it is set where SQLite would go on.
  if (!sqlite()) Exec(*db_, "ALTER TABLE DYS012ls ALTER COLUMN id RESTART WITH 9;");
  // In SQL a null operand makes the whole || result null, so the columns that Link() leaves out
  // are wrapped in coalesce. The id is missing because it is expected to change.
  const std::string link_columns =
      "CGSH || DPZRQ || CPZZ || NPZH || CFPH || coalesce(CXSDH, '-') || coalesce(CCKDH, '-') || "
      "coalesce(CSKTZDH, '-') || coalesce(CAST(DRQ AS TEXT), '-') || coalesce(CCZR, '-') || coalesce(CCPH, '-') || "
      "CKHDM || ckhmc || "
      "cbs || NRZSL";
  // Read before the call, since the row leaves DYS012 during it.
  const std::vector<std::string> moving_link = Column(*db_, "SELECT " + link_columns + " FROM DYS012 WHERE id = 8");
  ASSERT_EQ(moving_link.size(), 1u);
  std::ostringstream out;
  ConsoleHost host(*db_, SignedOn("01"), out);
  auto controls = Controls();

  wf_ys007_006(*controls, host, host.globals().gs_yhssgsh, host.run_observer());

  EXPECT_TRUE(controls->ib_cg);
  // The function leaves its transaction open, so the caller has to commit.
  ASSERT_TRUE(host.sqlca().Commit().ok());
  // Only April rows have moved, whatever the dates of the rest of the voucher: voucher 1's header
  // is archived while its second line and its link stay, and voucher 2 is split the opposite way.
  EXPECT_EQ(Numbers("DYS006"), std::vector<std::string>{"2"});
  EXPECT_EQ(Numbers("DYS006ls"), std::vector<std::string>{"1"});
  EXPECT_EQ(Numbers("DYS007"), (std::vector<std::string>{"1/2", "2/2"}));
  EXPECT_EQ(Numbers("DYS007ls"), (std::vector<std::string>{"1/1", "2/1"}));
  EXPECT_EQ(Numbers("DYS012"), std::vector<std::string>{"1"});
  EXPECT_EQ(Numbers("DYS012ls"), (std::vector<std::string>{"0", "2"}));
  // The link's id 8 is taken in the history table, which numbers its rows itself.
  EXPECT_EQ(Column(*db_, "SELECT id FROM DYS012ls WHERE NPZH = 2"), std::vector<std::string>{"9"});
  EXPECT_EQ(Column(*db_, "SELECT " + link_columns + " FROM DYS012ls WHERE NPZH = 2"), moving_link);
  // DYS007ls spells two columns its own way; they keep the lines' values.
  EXPECT_EQ(Column(*db_, "SELECT Ckhdm || ' ' || CkhMC FROM DYS007ls ORDER BY NPZBH"),
            (std::vector<std::string>{"K1 客户1", "K2 客户1"}));
}

TEST_P(VoucherArchivingTest, AFailedSaveEndsTheSavingAndTheRunRollsBack) {
  struct Case {
    const char* name;
    const char* refused;  // "DELETE" from or "INSERT" into `table`; "" for none
    const char* table;
    bool ib_cg;
    Counts written;  // in the open transaction after the call, in the order of kTables
  };
  // The rows inserted for each case: two headers, three lines and two links, with voucher 2 dated
  // in the current month so that it never moves.
  const Counts before = {2, 0, 3, 0, 2, 0};
  // The expected counts trace the order of the saves: in each pair the live table's deletions come
  // before the history table's insertions, and nothing after the failing save is written. With
  // DYS007ls refused, the lines are down to 1 with 0 in history, and both links are untouched.
  const Case cases[] = {
      {"every save succeeds", "", "", true, {1, 1, 1, 2, 1, 1}},
      {"dw_5 fails: nothing is written", "DELETE", "DYS006", false, before},
      {"dw_8 fails: the headers moved and the lines deleted, no line or link archived", "INSERT", "DYS007ls", false,
       {1, 1, 1, 0, 2, 0}},
      {"dw_10 fails: all but the links' copies written", "INSERT", "DYS012ls", false, {1, 1, 1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    // Created only after Clear(), whose own DELETE from DYS006 the trigger would refuse. It is
    // dropped at the end of the loop for the same reason.
    if (*c.refused != '\0') Exec(*db_, testing::RefusingTrigger(engine(), "t", c.refused, c.table, "", "no"));
    Exec(*db_, Voucher("01", 1, "'2026-04-01 00:00:00'") + Line("01", 1, 2, "'2026-04-01 00:00:00'") +
                   Voucher("01", 2, "'2026-05-01 00:00:00'"));
    std::ostringstream out;
    ConsoleHost host(*db_, SignedOn("01"), out);
    auto controls = Controls();
    // Starts from the opposite of the expected value, so the check passes only if the call sets
    // the flag itself.
    controls->ib_cg = !c.ib_cg;

    wf_ys007_006(*controls, host, host.globals().gs_yhssgsh, host.run_observer());

    EXPECT_EQ(controls->ib_cg, c.ib_cg);
    EXPECT_EQ(CountAll(), c.written);
    EXPECT_TRUE(db_->InTransaction()) << "the function ended the transaction";
    // Restores the rows, so that the voucher run below starts from the same state as the direct
    // call.
    ASSERT_TRUE(host.sqlca().Rollback().ok());

    // The same call as the voucher run commits only when every save succeeded.
    RunResult r = testing::OpenWindow(*db_, "01").ArchiveVouchers();

    // The script returns 1 even when a save was refused; the failure shows in the outcome and the
    // message instead.
    EXPECT_EQ(r.script.result, 1);
    EXPECT_EQ(r.outcome, c.ib_cg ? ArchiveOutcome::kCommitted : ArchiveOutcome::kRolledBack);
    EXPECT_EQ(r.messages, std::vector<std::string>{c.ib_cg ? kArchiveSucceeded : kArchiveFailed});
    EXPECT_EQ(CountAll(), c.ib_cg ? c.written : before);
    EXPECT_FALSE(db_->InTransaction());
    if (*c.refused != '\0') Exec(*db_, testing::DropTrigger(engine(), "t", c.table));
  }
}

TEST_P(VoucherArchivingTest, CallsThatMoveNothing) {
  // Each of these vouchers is from April 2026, so it is the company's missing period that keeps it
  // in place, not its date.
  Exec(*db_, Voucher("03", 1, "'2026-04-01 00:00:00'") + Voucher("04", 2, "'2026-04-01 00:00:00'") +
                 Voucher("05", 3, "'2026-04-01 00:00:00'"));
  struct Case {
    const char* name;
    const char* company;
    bool ib_cg;
    const char* noted;  // in sqlca's diagnostics; "" for none
  };
  const Case cases[] = {
      // Without a period nothing can move, and a quiet call must not read as an archive.
      {"no dzz001 row", "03", false, "company '03' has no row in dzz001"},
      {"a null current month", "04", false, "company '04' has no current accounting period (dzz001.cdqkjy is null)"},
      {"a null current year", "05", false, "company '05' has no current accounting period (dzz001.cdqkjn is null)"},
      {"no vouchers of the company", "02", true, ""},
  };
  const Counts before = CountAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    ConsoleHost host(*db_, SignedOn(c.company), out);
    // A marker that has to survive the call: it would be replaced if the host worked out the
    // period of a voucher row.
    host.globals().gs_kjn = Value::Text("before");
    auto controls = Controls();
    // Set to the opposite of the expected value, so a call that returned early without touching
    // the flag would be caught.
    controls->ib_cg = !c.ib_cg;

    wf_ys007_006(*controls, host, host.globals().gs_yhssgsh, host.run_observer());

    EXPECT_EQ(controls->ib_cg, c.ib_cg);
    EXPECT_EQ(host.globals().gs_kjn.DebugString(), "before") << "no row was examined";
    std::vector<Transaction::Diagnostic> diagnostics = host.sqlca().TakeDiagnostics();
    if (*c.noted == '\0') {
      EXPECT_TRUE(diagnostics.empty());
    } else {
      ASSERT_EQ(diagnostics.size(), 1u);
      EXPECT_THAT(diagnostics[0].text, HasSubstr(c.noted));
    }
    // Committing first shows that the call left nothing pending that a commit would make
    // permanent.
    EXPECT_TRUE(host.sqlca().Commit().ok());
    EXPECT_EQ(CountAll(), before);
  }
}

TEST_P(VoucherArchivingTest, TheArchiveRunLeavesTheVouchersAlone) {
  // Vouchers of an earlier year would move by the archive's own rule.
  Exec(*db_, Voucher("01", 1, "'2024-04-01 00:00:00'") + Voucher("01", 2, "'2026-04-01 00:00:00'") +
                 "INSERT INTO DYS009 (CGSH, DRQ, CKHDM, CHPPJH, CYPJH) VALUES ('01', '2024-01-01', 'K1', 'B1', 'Y1');");
  const Counts before = CountAll();

  RunResult r = testing::PressOnce(*db_, "01");

  ASSERT_EQ(r.script.result, 1);
  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  // Without this check the test would also pass if the run had done nothing at all.
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS009ls"), 1) << "the run did archive";
  EXPECT_EQ(CountAll(), before);
}

// Regression: row counters of 16 bits stopped at 32,767 rows.
TEST_P(VoucherArchivingTest, FortyThousandLinesMoveInOneCall) {
  // The recursive query numbers the lines from 1 to 40000 and sets NJE to the number plus 0.25, so
  // each amount identifies its line. No headers or links are inserted: lines move without them.
  // The May line has to stay.
  Exec(*db_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
             "INSERT INTO DYS007 (CGSH, DPZRQ, CPZZ, NPZBH, NHH, NJE) "
             "SELECT '01', '2026-03-31 12:00:00', '01', 1, i, i + 0.25 FROM n;" +
                 Line("01", 2, 1, "'2026-05-01 00:00:00'"));
  std::ostringstream out;
  ConsoleHost host(*db_, SignedOn("01"), out);
  auto controls = Controls();

  wf_ys007_006(*controls, host, host.globals().gs_yhssgsh, host.run_observer());

  EXPECT_TRUE(controls->ib_cg);
  ASSERT_TRUE(host.sqlca().Commit().ok());
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS007ls"), 40000);
  // The last line generated is checked by value as well as by count: its NJE has to be 40000 +
  // 0.25.
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS007ls WHERE NHH = 40000 AND NJE = 40000.25"), 1);
  EXPECT_EQ(Numbers("DYS007"), std::vector<std::string>{"2/1"});
}

// Every statement and the commit fail in turn. Whatever fails, each row ends
// either untouched or archived exactly once, and the outcome is the true one.
TEST_P(VoucherArchivingTest, EveryInjectedFaultLeavesATrueOutcome) {
  const std::string rows = Voucher("01", 1, "'2026-04-01 00:00:00'") + Line("01", 1, 2, "'2026-04-01 00:00:00'") +
                           Voucher("01", 2, "'2026-05-01 00:00:00'");
  const Counts before = {2, 0, 3, 0, 2, 0}, moved = {1, 1, 1, 2, 1, 1};
  bool runtime_error_seen = false;
  int n = 1;
  // The loop has no upper bound. It ends at the first n that the run finishes without reaching, so
  // the number of operations need not be known here.
  for (;; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    // The rows are reset through db_ itself, not through the faulty connection, so the setup never
    // uses up an operation of the count.
    Clear();
    Exec(*db_, rows);
    FaultyConnection faulty(*db_);
    faulty.set_fail_at(n);
    RunResult r = testing::OpenWindow(faulty, "01").ArchiveVouchers();
    runtime_error_seen = runtime_error_seen || r.script.result == 0;

    EXPECT_FALSE(db_->InTransaction()) << "the run left its transaction open";
    // A fault does not have to fail the run, as some may be got around. The outcome reported
    // therefore decides which counts must hold, and a mixture of the two is never accepted.
    if (r.outcome == ArchiveOutcome::kCommitted) {
      EXPECT_EQ(CountAll(), moved);
    } else {
      EXPECT_EQ(CountAll(), before);
      // A script that ran to its end (result 1) shows exactly one message, and one stopped by a
      // runtime error (result 0) shows none.
      EXPECT_EQ(r.messages.size(), r.script.result == 1 ? 1u : 0u) << "a runtime error shows no message";
    }
    // Here n is past the last operation, so this was an undisturbed run and has to commit.
    if (!faulty.fired()) {
      EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
      break;
    }
    testing::ExpectFailureUnlessGoneAround(r, faulty);
  }
  // The loop stops one past the last operation hit, so n above 10 means that at least ten
  // different faults were injected.
  EXPECT_GT(n, 10) << "the scenario should take several operations";
  EXPECT_TRUE(runtime_error_seen) << "a failed read ends the run by a runtime error";
}

}  // namespace
}  // namespace ys007
