// The ys007 program stopped by SIGINT (Ctrl-C) or SIGTERM in the middle of a
// run, on SQLite and on PostgreSQL. The test holds a lock that the run must
// wait for, with a --busy-timeout far longer than the test waits, so the
// signal lands while a statement of the run is waiting: at its first
// statement (another SQLite connection's write lock), at its commit (an
// SQLite reader that the commit must wait out) or in a DELETE (a PostgreSQL
// row lock).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/database_url.h"
#include "tests/support/archive_invariant.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using Clock = std::chrono::steady_clock;

// When the run is known to be waiting for the test's lock.
enum class Waits {
  kWindowOpen,       // the window is open, so its run has started (and waits at its first statement)
  kJournal,          // SQLite's journal is there: the run has written and waits at its commit
  kSessionWaitsLock  // the run's PostgreSQL session waits for a lock (pg_stat_activity)
};

struct Case {
  const char* name;
  const char* command;  // archive or vouchers
  const char* hold;     // the SQL that takes the lock, run by the test's connection
  Waits waits;
};

const Case kSqliteCases[] = {
    {"archive, another connection's write lock", "archive", "BEGIN IMMEDIATE", Waits::kWindowOpen},
    {"archive, a reader that the commit waits for", "archive", "BEGIN; SELECT count(*) FROM DYS002",
     Waits::kJournal},
    {"vouchers, another connection's write lock", "vouchers", "BEGIN IMMEDIATE", Waits::kWindowOpen},
};
const Case kPostgresqlCases[] = {
    {"archive, a balance row locked", "archive",
     "BEGIN; SELECT 1 FROM DYS002 WHERE CGSH = '01' AND CKJN <> (SELECT cdqkjn FROM dzz001 WHERE cgsh = '01') "
     "FOR UPDATE",
     Waits::kSessionWaitsLock},
    {"vouchers, the vouchers locked", "vouchers", "BEGIN; SELECT 1 FROM DYS006 WHERE CGSH = '01' FOR UPDATE",
     Waits::kSessionWaitsLock},
};

class InterruptedRunTest : public testing::DemoDatabaseTest {
 protected:
  bool OnSqlite() const { return db_->dialect() == SqlDialect::kSqlite; }

  // The number of sessions on the test's PostgreSQL database, but `observer`'s
  // own, that run a statement now (`waiting`: that wait for a lock).
  std::int64_t Sessions(Connection& observer, const std::string& database, bool waiting) {
    return testing::Scalar(observer, "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database +
                                         "' AND state = 'active' AND pid <> pg_backend_pid()" +
                                         (waiting ? " AND wait_event_type = 'Lock'" : ""));
  }
};

// Regression: a signal ended the program where it stood, saying nothing,
// with a status the README did not list, and on PostgreSQL the server went
// on with the run's DELETE after the program had gone.
TEST_P(InterruptedRunTest, ASignalMidRunRollsBackSaysSoAndExitsWithItsStatus) {
  std::unique_ptr<Connection> observer;
  std::string database;
  if (!OnSqlite()) {
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    database = testing::Column(*db, "SELECT current_database()").at(0);
    Result<std::string> server = testing::TestServerUrl();
    ASSERT_TRUE(server.ok()) << server.status().message();
    Result<std::unique_ptr<Connection>> opened = OpenDatabase(*server, {});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    observer = std::move(opened).value();
  }
  const std::string journal = db_->Url().substr(std::string("sqlite:").size()) + "-journal";
  std::unique_ptr<Connection> reader = db_->Connect();
  ASSERT_TRUE(reader);
  const testing::DatabaseState before = testing::Snapshot(*db_, *reader);

  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
  for (const Case& c : OnSqlite() ? std::span<const Case>(kSqliteCases) : std::span<const Case>(kPostgresqlCases)) {
    for (const auto& signal : signals) {
      SCOPED_TRACE(std::string(c.name) + ", " + signal.name);
      std::unique_ptr<Connection> holder = db_->Connect();
      ASSERT_TRUE(holder);
      testing::Exec(*holder, c.hold);

      testing::Ys007Process run({c.command, "--db", db_->Url(), "--company", "01", "--busy-timeout", "60000"}, dir_);
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
      const auto waiting = [&] {
        switch (c.waits) {
          case Waits::kWindowOpen: return run.OutSoFar().find("frame title:") != std::string::npos;
          case Waits::kJournal: return std::filesystem::exists(journal);
          case Waits::kSessionWaitsLock: return Sessions(*observer, database, true) > 0;
        }
        return false;
      };
      while (run.Running() && !waiting() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(run.Running()) << "the run ended before the signal: " << run.Wait().err;
      ASSERT_TRUE(waiting()) << "the run was never seen waiting for the lock";
      // Into the wait itself, where the window only opened.
      if (c.waits == Waits::kWindowOpen) std::this_thread::sleep_for(std::chrono::milliseconds(200));

      const Clock::time_point signalled = Clock::now();
      run.Signal(signal.number);
      const testing::ProgramEnd end = run.Wait();
      const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();

      EXPECT_FALSE(end.killed) << "the signal ended the program where it stood";
      EXPECT_EQ(end.exit_status, 128 + signal.number) << end.err;
      EXPECT_NE(end.err.find("ys007: interrupted: rolled back, nothing was changed\n"), std::string::npos) << end.err;
      // The lock is still held: only a cancelled wait ends the run this soon.
      EXPECT_LT(seconds, 10) << "the run sat out its wait";
      if (observer) {
        std::int64_t running = Sessions(*observer, database, false);
        for (int i = 0; i < 200 && running > 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          running = Sessions(*observer, database, false);
        }
        EXPECT_EQ(running, 0) << "a statement of the run went on after the program had ended";
      }
      testing::Exec(*holder, "ROLLBACK");
      holder.reset();
      const testing::DatabaseState after = testing::Snapshot(*db_, *reader);
      EXPECT_TRUE(after == before) << testing::DifferenceBetween(before, after);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, InterruptedRunTest, ::testing::ValuesIn(testing::TestEngines()),
                         testing::TestEngineName());

// A run of every company stopped in its second company, where PostgreSQL lets
// the test hold one company's row alone: the first company's run has
// committed and stands, the second rolls back, the third does not start, and
// the last line says so.
class InterruptedEveryCompanyRunTest : public InterruptedRunTest {};

TEST_P(InterruptedEveryCompanyRunTest, StopsAtTheCompanyItInterruptsAndNamesThoseCommittedBefore) {
  std::unique_ptr<Connection> db = db_->Connect();
  ASSERT_TRUE(db);
  testing::Exec(*db, "INSERT INTO dzz001 (cgsh, cdqkjn, cdqkjy) VALUES ('03', '2026', '11')");
  const std::string database = testing::Column(*db, "SELECT current_database()").at(0);
  const auto balances = [&](const char* table, const char* company) {
    return testing::Scalar(*db, std::string("SELECT count(*) FROM ") + table + " WHERE CGSH = '" + company + "'");
  };
  const std::int64_t live_01 = balances("DYS002", "01"), live_02 = balances("DYS002", "02"),
                     history_02 = balances("DYS002ls", "02");
  std::unique_ptr<Connection> holder = db_->Connect();
  ASSERT_TRUE(holder);
  testing::Exec(*holder, "BEGIN; SELECT 1 FROM DYS002 WHERE CGSH = '02' AND CKJN <> "
                         "(SELECT cdqkjn FROM dzz001 WHERE cgsh = '02') FOR UPDATE");

  testing::Ys007Process run({"archive", "--db", db_->Url(), "--all-companies", "--busy-timeout", "60000"}, dir_);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (run.Running() && Sessions(*db, database, true) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(run.Running()) << "the run ended before the signal: " << run.Wait().err;
  run.Signal(SIGINT);
  const testing::ProgramEnd end = run.Wait();
  testing::Exec(*holder, "ROLLBACK");

  EXPECT_EQ(end.exit_status, 130) << end.err;
  EXPECT_NE(end.err.find("ys007: interrupted: company 02's run was rolled back, nothing of it was changed; "
                         "committed before: 01; not started: 03\n"),
            std::string::npos)
      << end.err;
  EXPECT_LT(balances("DYS002", "01"), live_01) << "company 01's committed run was undone";
  EXPECT_EQ(balances("DYS002", "02"), live_02);
  EXPECT_EQ(balances("DYS002ls", "02"), history_02);
}

INSTANTIATE_TEST_SUITE_P(Postgresql, InterruptedEveryCompanyRunTest, ::testing::Values(testing::PostgresqlEngine()),
                         testing::TestEngineName());

}  // namespace
}  // namespace ys007
