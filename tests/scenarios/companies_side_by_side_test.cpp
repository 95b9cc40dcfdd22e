// Companies archived side by side (--all-companies --jobs N) on PostgreSQL:
// eight companies, each with rows for every step, run four at a time, must
// leave the database as eight runs one after another do; a company that
// fails does not stop the others; a signal rolls back every run under way,
// starts no further one and names those that had committed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/table_digest.h"
#include "host/schema_script.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using Clock = std::chrono::steady_clock;

// The order matters. SetUp takes indexes 0 and 1 as the demo's own companies and fills the rest
// from them, the signal test picks 03 to 06 as indexes 2 to 5, and the output checks expect the
// blocks in this order.
const std::vector<std::string> kCompanies = {"01", "02", "03", "04", "05", "06", "07", "08"};

class CompaniesSideBySideTest : public testing::DemoDatabaseTest {
 protected:
  // Companies 03 to 08 get the rows of the demo's two companies, live and
  // history alike: 03, 05 and 07 those of 01, the others those of 02.
  void SetUp() override {
    DemoDatabaseTest::SetUp();
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    std::string sql;
    for (std::size_t c = 2; c < kCompanies.size(); ++c) {
      const std::string& company = kCompanies[c];
      // The index's parity picks the source: index 2 ("03") gives 0, so "01", and index 3 ("04")
      // gives 1, so "02". The loop starts at 2, so a source is never itself a copy.
      const std::string& from = kCompanies[c % 2];
      // Each copy needs its own dzz001 row, since the current year is looked up there by company,
      // as the signal test's locking statement does.
      sql += "INSERT INTO dzz001 (cgsh, cdqkjn, cdqkjy) SELECT '" + company +
             "', cdqkjn, cdqkjy FROM dzz001 WHERE cgsh = '" + from + "';\n";
      for (const RowSetDefinition& d : catalogue_->definitions()) {
        std::string columns, values;
        for (const ColumnDefinition& column : d.columns) {
          if (column.identity) continue;  // the database numbers the copies
          // Both lists grow by one entry per column, so they stay aligned. For a table t with
          // columns cgsh and x, company 03 gets "INSERT INTO t (cgsh, x) SELECT '03', x FROM t
          // WHERE cgsh = '01'".
          const bool company_column = column.name == "cgsh";
          columns += (columns.empty() ? "" : ", ") + column.column_name;
          values += (values.empty() ? "" : ", ") + (company_column ? "'" + company + "'" : column.column_name);
        }
        sql += "INSERT INTO " + d.table + " (" + columns + ") SELECT " + values + " FROM " + d.table +
               " WHERE cgsh = '" + from + "';\n";
      }
    }
    testing::Exec(*db, sql);
  }

  std::int64_t Rows(Connection& db, const std::string& table, const std::string& company) {
    return testing::Scalar(db, "SELECT count(*) FROM " + table + " WHERE cgsh = '" + company + "'");
  }

  // The sessions of the test's database, but `observer`'s own, that wait for a lock.
  std::int64_t WaitingSessions(Connection& observer) {
    // A session that holds locks between statements is "idle in transaction", not "active", so the
    // tests' own lock holder is not counted. Sessions on the sibling database are left out by
    // datname.
    return testing::Scalar(observer,
                           "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND state = "
                           "'active' AND pid <> pg_backend_pid() AND wait_event_type = 'Lock'");
  }
};

TEST_P(CompaniesSideBySideTest, FourAtOnceLeaveTheDatabaseAsEightRunsOneAfterAnother) {
  // The copy is taken before any run, so that both databases start from the same rows and differ
  // only in how the companies are run.
  std::unique_ptr<testing::ScratchDatabase> one_by_one = db_->Sibling("one_by_one");
  one_by_one->CopyFrom(*db_);
  const std::string report = dir_.File("report.json").string();
  std::unique_ptr<Connection> db = db_->Connect(), holder = db_->Connect();
  ASSERT_TRUE(db && holder);
  // SetUp has already given 08 history rows, so its progress is measured against this count and
  // not against zero.
  const std::int64_t history_08 = Rows(*db, "DYS002ls", "08");
  for (const char* command : {"archive", "vouchers"}) {
    const bool archive = std::string(command) == "archive";
    // Company 01's archive waits for the test's lock until every other company's has committed: its block
    // still comes first, and holds back theirs.
    if (archive) testing::Exec(*holder, "BEGIN; SELECT 1 FROM DYS002 WHERE CGSH = '01' AND CKJN <> '2026' FOR UPDATE");
    // The long busy timeout lets company 01 outwait the test's lock instead of failing on it. Both
    // commands write to the same report path, so the report is read before the next command
    // starts.
    testing::Ys007Process run({command, "--db", db_->Url(), "--all-companies", "--jobs", "4", "--json", report,
                               "--busy-timeout", "60000"},
                              dir_);
    if (archive) {
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
      // This connection sees only committed rows, so the count changes when 08's run commits, not
      // while it is inserting. Running() and the deadline end the loop if that never happens.
      while (run.Running() && Rows(*db, "DYS002ls", "08") == history_08 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // These two checks must come before the ROLLBACK: once the lock is gone, 01 goes on and its
      // block may be printed.
      EXPECT_EQ(WaitingSessions(*db), 1) << "company 01's run is not the one waiting";
      EXPECT_EQ(run.OutSoFar(), "") << "a block went out before company 01's";
      // This has to precede Wait(), or the program would sit on the lock until its busy timeout
      // ran out.
      testing::Exec(*holder, "ROLLBACK");
    }
    const testing::ProgramEnd end = run.Wait();
    ASSERT_EQ(end.exit_status, 0) << command << ": " << end.out << end.err;
    // Each company's block whole and in the companies' order, then the summary.
    std::vector<std::size_t> starts;
    // The same text also ends the "report of company" line, but find returns the first match,
    // which is the block's heading. A missing company gives npos, the largest value, and so fails
    // the comparison with the entry after it.
    for (const std::string& company : kCompanies) starts.push_back(end.out.find("company " + company + ":\n"));
    // The summary's position marks the end of the last company's block.
    starts.push_back(end.out.find("summary of 8 companies"));
    for (std::size_t i = 0; i < kCompanies.size(); ++i) {
      ASSERT_LT(starts[i], starts[i + 1]) << command << ": company " << kCompanies[i] << " out of order:\n"
                                          << end.out;
      const std::string block = end.out.substr(starts[i], starts[i + 1] - starts[i]);
      // The first and last match coincide when there is at most one report in the block; the next
      // check requires one, and that it is this company's.
      EXPECT_EQ(block.find("report of company "), block.rfind("report of company ")) << block;
      EXPECT_NE(block.find("report of company " + kCompanies[i] + ":\n  live table"), std::string::npos) << block;
      EXPECT_NE(block.find("outcome: committed"), std::string::npos) << block;
    }
    std::ifstream in(report);
    const nlohmann::json document = nlohmann::json::parse(in);
    ASSERT_EQ(document["runs"].size(), kCompanies.size());
    for (std::size_t i = 0; i < kCompanies.size(); ++i) {
      // Company 01 was held back during archive and finished late, yet its run must still be the
      // first entry in the report.
      EXPECT_EQ(document["runs"][i]["company"], kCompanies[i]) << command;
      EXPECT_EQ(document["runs"][i]["outcome"], "committed") << command;
    }
    // The single runs belong inside the command loop: vouchers must start from an archived
    // database on this side too.
    for (const std::string& company : kCompanies) {
      const testing::ProgramEnd single =
          testing::RunYs007({command, "--db", one_by_one->Url(), "--company", company}, dir_);
      ASSERT_EQ(single.exit_status, 0) << command << " " << company << ": " << single.err;
    }
  }

  std::unique_ptr<Connection>& side_by_side = db;
  std::unique_ptr<Connection> after_each_other = one_by_one->Connect();
  ASSERT_TRUE(after_each_other);
  // Two databases in which nothing had moved would also compare equal, so history rows are
  // required for each company as well.
  for (const std::string& company : kCompanies) {
    EXPECT_GT(Rows(*side_by_side, "DYS002ls", company), 0) << "company " << company << " moved nothing";
    EXPECT_GT(Rows(*side_by_side, "DYS006ls", company), 0) << "company " << company << "'s vouchers did not move";
  }
  Result<bench::TableComparison> comparison =
      bench::CompareTables(*side_by_side, *after_each_other, *catalogue_, SchemaTables(*catalogue_));
  ASSERT_TRUE(comparison.ok()) << comparison.status().message();
  // A comparison that covered fewer tables would report no difference for those it left out.
  EXPECT_EQ(comparison->tables.size(), SchemaTables(*catalogue_).size());
  for (const bench::TableDigest& differing : comparison->differing_a)
    ADD_FAILURE() << differing.table << " differs from the runs one after another";
}

TEST_P(CompaniesSideBySideTest, ACompanyTheDatabaseRefusesFailsAloneWhileTheOthersCommit) {
  std::unique_ptr<Connection> db = db_->Connect();
  ASSERT_TRUE(db);
  // The trigger is created after SetUp has copied 05's history rows, so it meets only the inserts
  // of the run.
  testing::Exec(*db, testing::RefusingTrigger(testing::Engine::kPostgresql, "refuse_05", "INSERT", "DYS002ls",
                                              "NEW.cgsh = '05'", "company 05 is audited"));
  std::vector<std::int64_t> live_before;
  for (const std::string& company : kCompanies) live_before.push_back(Rows(*db, "DYS002", company));
  const std::int64_t history_05 = Rows(*db, "DYS002ls", "05");

  const testing::ProgramEnd end =
      testing::RunYs007({"archive", "--db", db_->Url(), "--all-companies", "--jobs", "4"}, dir_);
  // One refused company makes the whole program exit with 1, although the other seven commit.
  EXPECT_EQ(end.exit_status, 1) << end.out << end.err;
  EXPECT_NE(end.err.find("company 05 is audited"), std::string::npos) << end.err;
  EXPECT_NE(end.out.find("1 of 8 companies' runs failed"), std::string::npos) << end.out;
  for (std::size_t i = 0; i < kCompanies.size(); ++i) {
    // Archiving takes rows out of the live table, so a smaller count shows a commit and an
    // unchanged one a rollback.
    const std::int64_t live = Rows(*db, "DYS002", kCompanies[i]);
    if (kCompanies[i] == "05") {
      EXPECT_EQ(live, live_before[i]) << "the refused company's run was not rolled back";
    } else {
      EXPECT_LT(live, live_before[i]) << "company " << kCompanies[i] << " did not commit";
    }
  }
  EXPECT_EQ(Rows(*db, "DYS002ls", "05"), history_05);
}

// The test holds balance rows of companies 03 to 06, so that with four at
// once 01 and 02 commit, 03 to 06 wait and 07 and 08 have not started when
// the signal comes.
TEST_P(CompaniesSideBySideTest, ASignalRollsBackEveryRunUnderWayAndNamesThoseCommittedBefore) {
  std::unique_ptr<Connection> db = db_->Connect();
  ASSERT_TRUE(db);
  std::vector<std::int64_t> live_before;
  for (const std::string& company : kCompanies) live_before.push_back(Rows(*db, "DYS002", company));
  std::unique_ptr<Connection> holder = db_->Connect();
  ASSERT_TRUE(holder);
  // Only balances of a year other than the company's current one are locked, the ones a run moves.
  // Each company's year is read from dzz001 because the copies come from two different companies.
  testing::Exec(*holder,
                "BEGIN; SELECT 1 FROM DYS002 d WHERE d.CGSH IN ('03', '04', '05', '06') AND d.CKJN <> "
                "(SELECT cdqkjn FROM dzz001 WHERE cgsh = d.CGSH) FOR UPDATE");

  // With four jobs, 01 to 04 start first; 03 and 04 block, 01 and 02 finish, and their places go
  // to 05 and 06, which block too. No place is then left for 07 and 08.
  testing::Ys007Process run(
      {"archive", "--db", db_->Url(), "--all-companies", "--jobs", "4", "--busy-timeout", "60000", "--progress"},
      dir_);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (run.Running() && WaitingSessions(*db) < 4 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(run.Running()) << "the runs ended before the signal: " << run.Wait().err;
  // The loop above may also have ended at its deadline, so the count is checked again before the
  // signal is sent.
  ASSERT_EQ(WaitingSessions(*db), 4);
  run.Signal(SIGINT);
  // The holder keeps its locks until the program has ended. Released earlier, they could let a
  // waiting run go on and commit before it was stopped.
  const testing::ProgramEnd end = run.Wait();
  testing::Exec(*holder, "ROLLBACK");

  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by that signal.
  EXPECT_EQ(end.exit_status, 130) << end.err;
  EXPECT_NE(end.err.find("ys007: interrupted: the runs of companies 03, 04, 05, 06 were rolled back, nothing of "
                         "them was changed; committed before: 01, 02; not started: 07, 08\n"),
            std::string::npos)
      << end.err;
  EXPECT_EQ(WaitingSessions(*db), 0) << "a statement of a run went on after the program had ended";
  // The progress line shows every company under way.
  bool all_four_shown = false;
  std::istringstream lines(end.err);
  // The search goes line by line because a single progress line must name all four companies, each
  // at its balances; matches spread over several lines do not count.
  for (std::string line; std::getline(lines, line);) {
    all_four_shown = all_four_shown || (line.starts_with("ys007: 4 under way (03 04 05 06): ") &&
                                        std::all_of(kCompanies.begin() + 2, kCompanies.begin() + 6,
                                                    [&line](const std::string& company) {
                                                      return line.find("company " + company + ", balances") !=
                                                             std::string::npos;
                                                    }));
  }
  EXPECT_TRUE(all_four_shown) << "no progress line shows the four companies waiting:\n" << end.err;
  for (std::size_t i = 0; i < kCompanies.size(); ++i) {
    const std::int64_t live = Rows(*db, "DYS002", kCompanies[i]);
    // Indexes 0 and 1 committed before the signal and must stay archived. The others, whether
    // rolled back (03 to 06) or not started (07 and 08), must have the live rows they began with.
    if (i < 2) {
      EXPECT_LT(live, live_before[i]) << "company " << kCompanies[i] << "'s committed run was undone";
    } else {
      EXPECT_EQ(live, live_before[i]) << "company " << kCompanies[i];
    }
  }
}

// PostgreSQL is the only engine here, as the tests rely on its row locks and on pg_stat_activity.
INSTANTIATE_TEST_SUITE_P(Postgresql, CompaniesSideBySideTest, ::testing::Values(testing::PostgresqlEngine()),
                         testing::TestEngineName());

}  // namespace
}  // namespace ys007
