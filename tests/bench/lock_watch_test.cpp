// The lock watch of the benchmark of companies side by side: its "no lock
// waits" means something only if a session that waits is seen, with what it
// waits for, whether a whole table or a row another transaction holds.

#include "bench/support/lock_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using testing::Exec;
using testing::Scalar;

TEST(LockWatchTest, SeesASessionThatWaitsAndWhatItWaitsFor) {
  const struct {
    const char* name;
    const char* holder;  // run in a transaction that stays open
    const char* waiter;  // run by another session meanwhile
    const char* lock_type;  // of the wait expected; empty: none
    const char* mode;
    const char* relation;
  } cases[] = {
      {"a table locked whole", "LOCK TABLE t IN EXCLUSIVE MODE", "INSERT INTO t VALUES (2)", "relation",
       "RowExclusiveLock", "t"},
      {"a row another transaction changed", "UPDATE t SET v = 10 WHERE v = 1", "UPDATE t SET v = 20 WHERE v = 1",
       "transactionid", "ShareLock", "t"},
      {"other rows", "UPDATE t SET v = 10 WHERE v = 1", "UPDATE t SET v = 30 WHERE v = 3", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = testing::TestDatabase::Create(testing::Engine::kPostgresql);
    ASSERT_TRUE(created.ok()) << created.status().message();
    auto holder = (*created)->Connect(10'000);
    auto waiter = (*created)->Connect(10'000);
    auto looker = (*created)->Connect();
    ASSERT_TRUE(holder.ok() && waiter.ok() && looker.ok());
    Exec(**holder, "CREATE TABLE t (v integer); INSERT INTO t VALUES (1), (3)");

    auto watch = bench::LockWatch::Start((*created)->url(), std::chrono::milliseconds(10));
    ASSERT_TRUE(watch.ok()) << watch.status().message();
    ASSERT_TRUE((*holder)->Begin().ok());
    Exec(**holder, c.holder);
    Status waited;
    std::thread waiting([&] { waited = (*waiter)->ExecuteScript(c.waiter); });
    if (*c.lock_type != '\0') {
      // The wait is held until it has lasted several of the watch's intervals.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
      while (Scalar(**looker, "SELECT count(*) FROM pg_locks WHERE NOT granted") == 0 &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Stopped while the wait lasts: a sample taken as the holder rolls back
    // would see it blocked by the ROLLBACK, another statement.
    const bench::LockWatchReport report = (*watch)->Stop();
    ASSERT_TRUE((*holder)->Rollback().ok());
    waiting.join();
    EXPECT_TRUE(waited.ok()) << waited.message();

    EXPECT_TRUE(report.error.ok()) << report.error.message();
    EXPECT_GE(report.samples, 5);
    EXPECT_EQ(report.most_sessions, 3);  // holder, waiter and looker; not the watch
    if (*c.lock_type == '\0') {
      EXPECT_TRUE(report.waits.empty()) << report.waits.front().Describe();
      EXPECT_EQ(report.samples_with_a_wait, 0);
      continue;
    }
    EXPECT_GE(report.samples_with_a_wait, 3);
    const auto doing = report.active.find(std::string("Lock:") + c.lock_type);
    ASSERT_NE(doing, report.active.end());
    EXPECT_GE(doing->second, 3);
    ASSERT_EQ(report.waits.size(), 1u);
    const bench::LockWait& wait = report.waits.front();
    EXPECT_EQ(wait.lock_type, c.lock_type);
    EXPECT_EQ(wait.mode, c.mode);
    EXPECT_EQ(wait.relation, c.relation);
    EXPECT_EQ(wait.sessions, 1);
    EXPECT_GE(wait.samples, 3);
    EXPECT_EQ(wait.waiting_statement, c.waiter);
    EXPECT_THAT(wait.blocking_statement, HasSubstr(c.holder));
  }
}

// Runs side by side on databases of their own are watched together: a wait
// in any of them counts, and so do their sessions at one moment, while a
// database not named stays out.
TEST(LockWatchTest, WatchesTheDatabasesItIsGivenAndNoOther) {
  auto first = testing::TestDatabase::Create(testing::Engine::kPostgresql);
  auto second = testing::TestDatabase::Create(testing::Engine::kPostgresql);
  auto unwatched = testing::TestDatabase::Create(testing::Engine::kPostgresql);
  ASSERT_TRUE(first.ok() && second.ok() && unwatched.ok());
  auto holder = (*second)->Connect(10'000);
  auto waiter = (*second)->Connect(10'000);
  auto looker = (*first)->Connect();
  auto outsider = (*unwatched)->Connect(10'000);
  auto outsider_waiter = (*unwatched)->Connect(10'000);
  ASSERT_TRUE(holder.ok() && waiter.ok() && looker.ok() && outsider.ok() && outsider_waiter.ok());
  Exec(**holder, "CREATE TABLE t (v integer)");
  Exec(**outsider, "CREATE TABLE u (v integer)");

  auto watch = bench::LockWatch::Start((*first)->url(), std::chrono::milliseconds(10),
                                       {(*first)->name(), (*second)->name()});
  ASSERT_TRUE(watch.ok()) << watch.status().message();
  ASSERT_TRUE((*holder)->Begin().ok() && (*outsider)->Begin().ok());
  Exec(**holder, "LOCK TABLE t IN EXCLUSIVE MODE");
  Exec(**outsider, "LOCK TABLE u IN EXCLUSIVE MODE");
  Status waited, outsider_waited;
  std::thread waiting([&] { waited = (*waiter)->ExecuteScript("INSERT INTO t VALUES (1)"); });
  std::thread waiting_outside([&] { outsider_waited = (*outsider_waiter)->ExecuteScript("INSERT INTO u VALUES (1)"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (Scalar(**looker, "SELECT count(*) FROM pg_locks WHERE NOT granted") < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE((*holder)->Rollback().ok() && (*outsider)->Rollback().ok());
  waiting.join();
  waiting_outside.join();
  EXPECT_TRUE(waited.ok() && outsider_waited.ok()) << waited.message() << outsider_waited.message();
  const bench::LockWatchReport report = (*watch)->Stop();

  EXPECT_TRUE(report.error.ok()) << report.error.message();
  EXPECT_EQ(report.most_sessions, 3);  // holder and waiter of the second, looker of the first
  EXPECT_GE(report.samples_with_a_wait, 3);
  ASSERT_EQ(report.waits.size(), 1u);  // not the outsider's wait
  EXPECT_EQ(report.waits.front().lock_type, "relation");
  EXPECT_EQ(report.waits.front().mode, "RowExclusiveLock");
  EXPECT_EQ(report.waits.front().waiting_statement, "INSERT INTO t VALUES (1)");
  EXPECT_EQ(report.waits.front().sessions, 1);
}

}  // namespace
}  // namespace ys007
