// The whole archive run over the demo database while SQLite itself refuses
// part of the work: a trigger that raises on each table the run writes,
// another connection's lock or read transaction, a full disk, a history table
// or column that is not there. Each fault is put in after the database is set
// back to S0 and taken away again before the check, so that every case ends
// in S0 after a reported failure, or in S1 after a reported success, and a
// clean run afterwards reaches S1 (support/archive_invariant.h).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/archive_invariant.h"
#include "tests/support/archive_press.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/scratch_database.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using testing::ArchiveInvariant;
using testing::Exec;
using testing::Reached;
using testing::Reported;

// One fault: what puts it in place before the run and what takes it away
// after it; the run's connection waits `busy_timeout_ms` for a lock and runs
// `on_run_connection` first.
struct Fault {
  std::string name;
  std::function<void()> put;
  std::function<void()> take_away;
  int busy_timeout_ms = 5000;
  std::string on_run_connection = {};
};

class DatabaseFaultTest : public testing::SqliteDemoDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SqliteDemoDatabaseTest::SetUp());
    invariant_ = std::make_unique<ArchiveInvariant>(*db_, *catalogue_, "01");
  }

  // Runs the archive with `fault` in place and checks what it left.
  testing::Verdict RunWith(const Fault& fault) {
    SCOPED_TRACE(fault.name);
    invariant_->Restore();
    // The host is connected before anything goes wrong.
    std::unique_ptr<Connection> run = db_->Connect(fault.busy_timeout_ms);
    if (!run) return {};
    if (!fault.on_run_connection.empty()) Exec(*run, fault.on_run_connection);
    fault.put();
    const testing::RunResult result = testing::PressOnce(*run, "01");
    const Reported reported = testing::ReportedBy(result);
    fault.take_away();
    const testing::Verdict verdict = invariant_->Check(reported, run.get());
    last_diagnostics_ = result.diagnostics;
    run.reset();
    invariant_->ExpectCleanRunReachesS1();
    return verdict;
  }

  std::unique_ptr<ArchiveInvariant> invariant_;
  std::vector<std::string> last_diagnostics_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\n";
  return s;
}

// A trigger on every table the run writes (the delete of each live table, the
// insert into each history table) raises, in each of SQLite's ways. ABORT and
// FAIL fail the statement; ROLLBACK ends the whole transaction inside the
// database, after which nothing may run and commit on its own; IGNORE lets the
// statement pass without its row.
class RaisingTriggerTest : public DatabaseFaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RaisingTriggerTest, EveryTableTheRunWritesRefusesItsRows) {
  const std::string raise = GetParam();
  int cases = 0;
  for (const RowSetDefinition* d : testing::RowSetsTheRunSaves(*catalogue_)) {
    const bool history = d->name.ends_with("ls");
    // An ignored row is skipped before it is written; the others raise after it was.
    const std::string when = std::string(raise == "IGNORE" ? "BEFORE " : "AFTER ") + (history ? "INSERT" : "DELETE");
    const std::string message = raise == "IGNORE" ? "" : ", 'refused by " + d->table + "'";
    const Fault fault{.name = raise + " " + when + " on " + d->table,
                      .put =
                          [&] {
                            Elsewhere("CREATE TRIGGER refuse " + when + " ON " + d->table + " BEGIN SELECT RAISE(" +
                                      raise + message + "); END;");
                          },
                      .take_away = [&] { Elsewhere("DROP TRIGGER refuse;"); }};
    const testing::Verdict verdict = RunWith(fault);
    EXPECT_EQ(verdict.reached, Reached::kS0) << fault.name << ": the run moved rows past a trigger that refused them";
    if (raise != "IGNORE") {
      EXPECT_NE(Joined(last_diagnostics_).find("refused by " + d->table), std::string::npos)
          << fault.name << ": the trigger's message is not reported:\n" << Joined(last_diagnostics_);
    }
    ++cases;
    if (HasFailure()) break;
  }
  if (!HasFailure()) {
    std::printf("[ figures  ] RAISE(%s) on %d tables: every run ended in S0 with a failure\n", raise.c_str(), cases);
  }
}

INSTANTIATE_TEST_SUITE_P(Raise, RaisingTriggerTest, ::testing::Values("ABORT", "FAIL", "ROLLBACK", "IGNORE"));

// Regression: an INSERT that the database let pass without adding its row
// counted as a saved history copy, so the live row was deleted and lost while
// the run reported success.
TEST_F(DatabaseFaultTest, AHistoryInsertTheDatabaseIgnoresFailsTheRun) {
  std::string history_table;
  {
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    history_table = testing::Column(*db, "SELECT sql FROM sqlite_master WHERE name = 'DYS002ls'").at(0);
  }
  const std::string key_end = "cmxkmmc)\n)";
  ASSERT_NE(history_table.find(key_end), std::string::npos) << history_table;
  const std::string ignoring_key =
      history_table.replace(history_table.find(key_end), key_end.size(), "cmxkmmc) ON CONFLICT IGNORE\n)");
  const struct {
    const char* name;
    std::string sql;
  } cases[] = {
      {"a trigger that ignores the row", "CREATE TRIGGER refuse BEFORE INSERT ON DYS002ls BEGIN SELECT RAISE(IGNORE); END;"},
      // Another tool's history table, whose key gives way to the row that is
      // there first: an older copy of a balance that is due to move now.
      {"a key declared ON CONFLICT IGNORE",
       "DROP TABLE DYS002ls;" + ignoring_key +
           ";INSERT INTO DYS002ls SELECT * FROM DYS002 WHERE CGSH = '01' AND CKJN <> '2026' LIMIT 1;"
           "UPDATE DYS002ls SET NQCYE1 = '0.01';"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    invariant_->Restore();
    Elsewhere(c.sql);
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    const testing::DatabaseState before = testing::Snapshot(*db_, *db);

    const testing::RunResult r = testing::PressOnce(*db, "01");

    EXPECT_EQ(testing::ReportedBy(r), Reported::kFailed);
    EXPECT_NE(Joined(r.diagnostics).find("DYS002ls"), std::string::npos) << Joined(r.diagnostics);
    EXPECT_NE(Joined(r.diagnostics).find("the database ignored it"), std::string::npos) << Joined(r.diagnostics);
    const testing::DatabaseState after = testing::Snapshot(*db_, *db);
    EXPECT_TRUE(after == before) << testing::DifferenceBetween(before, after);
  }
}

TEST_F(DatabaseFaultTest, AnotherConnectionsLockOrReadIsWaitedForThenFailsTheRun) {
  std::unique_ptr<Connection> other;
  auto hold = [&](const char* begin, const char* read) {
    return [&, begin, read] {
      other = db_->Connect();
      ASSERT_TRUE(other);
      Exec(*other, std::string(begin) + read);
    };
  };
  auto release = [&] { other.reset(); };  // closing the connection ends its transaction
  // The lock is let go while the run waits for it, within its busy timeout.
  std::thread releaser;
  auto release_soon = [&] {
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      Exec(*other, "ROLLBACK;");
    });
  };
  auto join_and_release = [&] {
    releaser.join();
    other.reset();
  };

  struct Case {
    Fault fault;
    Reached expected;
    const char* reported;  // how the last diagnostic begins when the run fails
  } cases[] = {
      // A reader in the middle of its transaction keeps the run's COMMIT from writing the file.
      {{.name = "read transaction during the commit",
        .put = hold("BEGIN;", "SELECT count(*) FROM DYS002;"),
        .take_away = release,
        .busy_timeout_ms = 200},
       Reached::kS0, "committing the transaction: the database is locked by another connection"},
      {{.name = "writer holding its lock", .put = hold("BEGIN IMMEDIATE;", ""), .take_away = release, .busy_timeout_ms = 200},
       Reached::kS0, "starting the transaction: the database is locked by another connection"},
      {{.name = "exclusive lock", .put = hold("BEGIN EXCLUSIVE;", ""), .take_away = release, .busy_timeout_ms = 200},
       Reached::kS0, "starting the transaction: the database is locked by another connection"},
      {{.name = "read transaction that ends in time",
        .put =
            [&] {
              hold("BEGIN;", "SELECT count(*) FROM DYS002;")();
              release_soon();
            },
        .take_away = join_and_release},
       Reached::kS1, ""},
      {{.name = "writer that lets go in time",
        .put =
            [&] {
              hold("BEGIN IMMEDIATE;", "")();
              release_soon();
            },
        .take_away = join_and_release},
       Reached::kS1, ""},
  };
  for (const Case& c : cases) {
    const testing::Verdict verdict = RunWith(c.fault);
    EXPECT_EQ(verdict.reached, c.expected) << c.fault.name;
    if (c.expected == Reached::kS0) {
      // Only the first statement or the commit can wait for the lock, and
      // nothing runs after either.
      ASSERT_FALSE(last_diagnostics_.empty()) << c.fault.name;
      EXPECT_EQ(last_diagnostics_.back().find(c.reported), 0u)
          << c.fault.name << ":\n" << Joined(last_diagnostics_);
    }
  }
}

// The disk fills at every point of the run in turn: the database may grow by
// 0, 1, 2 ... pages, until the run has the room it needs.
TEST_F(DatabaseFaultTest, AFullDiskAtAnyPointFailsTheRunWithoutALoss) {
  std::int64_t pages = 0;
  {
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    pages = testing::Scalar(*db, "PRAGMA page_count");
  }
  int full = 0;
  for (std::int64_t room = 0;; ++room) {
    const Fault fault{.name = "room for " + std::to_string(room) + " pages",
                      .put = [] {},
                      .take_away = [] {},
                      .on_run_connection = "PRAGMA max_page_count = " + std::to_string(pages + room) + ";"};
    const testing::Verdict verdict = RunWith(fault);
    if (HasFailure() || verdict.reached == Reached::kS1) break;
    EXPECT_NE(Joined(last_diagnostics_).find("full"), std::string::npos) << fault.name << Joined(last_diagnostics_);
    ++full;
  }
  EXPECT_GT(full, 1) << "the run should need several new pages";
  if (!HasFailure()) std::printf("[ figures  ] full disk: %d runs ended in S0 with a failure, then one in S1\n", full);
}

TEST_F(DatabaseFaultTest, AMissingHistoryTableOrColumnFailsTheRunBeforeAnythingIsKept) {
  int cases = 0;
  for (const RowSetDefinition* d : testing::RowSetsTheRunSaves(*catalogue_)) {
    if (!d->name.ends_with("ls")) continue;
    const std::string& column = d->columns.back().column_name;
    const Fault faults[] = {
        {.name = "no table " + d->table,
         .put = [&] { Elsewhere("ALTER TABLE " + d->table + " RENAME TO gone;"); },
         .take_away = [&] { Elsewhere("ALTER TABLE gone RENAME TO " + d->table + ";"); }},
        {.name = "no column " + d->table + "." + column,
         .put = [&] { Elsewhere("ALTER TABLE " + d->table + " RENAME COLUMN " + column + " TO gone;"); },
         .take_away = [&] { Elsewhere("ALTER TABLE " + d->table + " RENAME COLUMN gone TO " + column + ";"); }},
    };
    for (const Fault& fault : faults) {
      const testing::Verdict verdict = RunWith(fault);
      EXPECT_EQ(verdict.reached, Reached::kS0) << fault.name;
      EXPECT_NE(Joined(last_diagnostics_).find(d->table), std::string::npos)
          << fault.name << ": the table is not named:\n" << Joined(last_diagnostics_);
      ++cases;
    }
  }
  if (!HasFailure()) {
    std::printf("[ figures  ] missing history tables and columns: %d runs, every one ended in S0 with a failure\n",
                cases);
  }
}

}  // namespace
}  // namespace ys007
