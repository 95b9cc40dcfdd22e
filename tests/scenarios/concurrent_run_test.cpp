// Archive runs that meet other work on the same database: two ys007
// programs started together for the same company or for two companies, and
// another connection that changes rows while a run is archiving them.
// Nothing may be archived twice or lost, and no row may be archived with
// values it no longer has.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/archive_invariant.h"
#include "tests/support/archive_press.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/sql.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using testing::ArchiveInvariant;
using testing::Reached;
using testing::Reported;

bool Says(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

class ConcurrentRunTest : public testing::DemoDatabaseTest {
 protected:
  std::vector<std::string> Arguments(const std::string& company, const char* busy_timeout_ms) const {
    return {"archive", "--db", db_->Url(), "--company", company, "--busy-timeout", busy_timeout_ms};
  }
};

// The loser of two runs for one company waits for the winner's lock and then
// finds nothing left to move (SQLite takes its write lock when the run
// begins), or gives up waiting, or meets a row the winner archived since its
// read (PostgreSQL holds the rows a run deleted, and the loser's snapshot
// still shows them); either way it fails and says why. A run that does not
// wait may lose to a loser's later steps on PostgreSQL: the loser's
// archiving functions still run after its failure, and the rows they delete
// stay locked until it rolls back; then both fail and nothing moves.
TEST_P(ConcurrentRunTest, TwoProgramsForOneCompanyArchiveEachRowOnce) {
  // Large enough that the second program starts while the first is at work.
  testing::AddCopiesOfCompany(*db_, *catalogue_, "01", 10);
  ArchiveInvariant invariant(*db_, *catalogue_, "01");
  const bool sqlite = db_->dialect() == SqlDialect::kSqlite;
  struct Case {
    const char* name;
    const char* busy_timeout_ms;
  } cases[] = {
      {"the second may wait for the first", "60000"},
      {"the second gives up waiting at once", "20"},
  };
  int pairs = 0, both_succeeded = 0, both_failed = 0, gave_up_waiting = 0, met_an_archived_row = 0;
  for (const Case& c : cases) {
    for (int pair = 0; pair < 3; ++pair) {
      SCOPED_TRACE(std::string(c.name) + ", pair " + std::to_string(pair + 1));
      invariant.Restore();
      testing::Ys007Process first(Arguments("01", c.busy_timeout_ms), dir_),
          second(Arguments("01", c.busy_timeout_ms), dir_);
      const testing::ProgramEnd ends[] = {first.Wait(), second.Wait()};
      ++pairs;

      int succeeded = 0;
      for (const testing::ProgramEnd& end : ends) {
        const Reported reported = testing::ReportedByProgram(end);
        if (reported == Reported::kSucceeded) {
          ++succeeded;
          continue;
        }
        // Failing to begin or to delete while the other holds the database:
        // a failed run (exit 1), wherever it meets the lock, never one that
        // could not start.
        EXPECT_EQ(reported, Reported::kFailed) << end.err;
        if (Says(end.err, "locked by another connection")) {
          ++gave_up_waiting;
        } else if (Says(end.err, "another connection changed or deleted the row")) {
          ++met_an_archived_row;
        } else {
          ADD_FAILURE() << "the loser does not say why it failed: " << end.err;
        }
      }
      const bool waits = std::string(c.busy_timeout_ms) == "60000";
      if (waits) {
        EXPECT_GE(succeeded, 1) << ends[0].err << ends[1].err;
      }
      if (sqlite && waits) {
        EXPECT_EQ(succeeded, 2) << "SQLite's second waits";
      }
      both_succeeded += succeeded == 2;
      both_failed += succeeded == 0;
      const testing::Verdict verdict = invariant.Check(succeeded > 0 ? Reported::kSucceeded : Reported::kFailed);
      EXPECT_EQ(verdict.reached, succeeded > 0 ? Reached::kS1 : Reached::kS0);
      if (HasFailure()) return;
    }
  }
  std::printf("[ figures  ] %s: %d pairs of programs for one company started together, each pair left S1 (S0 when "
              "both failed), no row lost or twice; %d pairs both succeeded (the second finding nothing left), %d both "
              "failed without waiting; of the losers %d gave up waiting for a lock, %d met a row the winner had "
              "archived\n",
              GetParam().name.c_str(), pairs, both_succeeded, both_failed, gave_up_waiting, met_an_archived_row);
}

// Two companies' runs touch no row of each other: both succeed, and the
// database ends as after one run of each in turn.
TEST_P(ConcurrentRunTest, ProgramsForTwoCompaniesAtOnceBothSucceed) {
  testing::AddCopiesOfCompany(*db_, *catalogue_, "01", 5);
  testing::AddCopiesOfCompany(*db_, *catalogue_, "02", 5);
  std::unique_ptr<testing::ScratchDatabase> start = db_->Sibling("start"), expected = db_->Sibling("expected");
  start->CopyFrom(*db_);
  expected->CopyFrom(*db_);
  {
    std::unique_ptr<Connection> db = expected->Connect();
    ASSERT_TRUE(db);
    for (const char* company : {"01", "02"}) {
      EXPECT_EQ(testing::ReportedBy(testing::PressOnce(*db, company)), Reported::kSucceeded) << company;
    }
  }
  // Which run numbers its history copies first depends on the race.
  const testing::NumberedColumns numbered = testing::HistoryNumbering(*catalogue_);
  auto without_numbering = [&numbered](const testing::ScratchDatabase& db) {
    std::unique_ptr<Connection> connection = db.Connect();
    return connection ? testing::Snapshot(db, *connection, testing::Depth::kRows, &numbered) : testing::DatabaseState{};
  };
  const auto before = without_numbering(*db_);
  const auto after_both = without_numbering(*expected);
  ASSERT_FALSE(before == after_both) << "the runs move nothing";

  int pairs = 0;
  for (int pair = 0; pair < 3; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair + 1));
    db_->CopyFrom(*start);
    testing::Ys007Process first(Arguments("01", "60000"), dir_), second(Arguments("02", "60000"), dir_);
    const testing::ProgramEnd ends[] = {first.Wait(), second.Wait()};
    ++pairs;
    for (const testing::ProgramEnd& end : ends) {
      EXPECT_EQ(testing::ReportedByProgram(end), Reported::kSucceeded) << end.err;
    }
    const testing::DatabaseState now = without_numbering(*db_);
    EXPECT_TRUE(now == after_both) << "not as after one run of each company in turn: "
                                   << testing::DifferenceBetween(after_both, now);
    if (HasFailure()) return;
  }
  std::printf("[ figures  ] %s: %d pairs of programs for companies 01 and 02 started together, both succeeded each "
              "time, the database as after one run of each\n",
              GetParam().name.c_str(), pairs);
}

// Regression: with another writer holding the database past --busy-timeout,
// archive and vouchers exited 2 ("cannot read the tables ... database is
// locked", or "cannot open the database") without an outcome line, as if
// they could not start; they fail as a failed run does, and check, which
// only reads, passes where readers need not wait and otherwise says why.
TEST_P(ConcurrentRunTest, AnotherWritersLockPastTheBusyTimeoutFailsTheRunAsARunFails) {
  struct Case {
    const char* name;
    const char* journal_mode;  // SQLite's, set before the lock is taken
    const char* hold;          // what the other connection does and keeps open
    bool readers_wait;
  };
  const std::vector<Case> cases =
      db_->dialect() == SqlDialect::kSqlite
          ? std::vector<Case>{{"a writer's lock", "DELETE", "BEGIN IMMEDIATE;", false},
                              // As a writer holds it once its changes no longer fit its cache.
                              {"an exclusive lock", "DELETE", "BEGIN EXCLUSIVE;", true},
                              {"a writer's lock, WAL", "WAL", "BEGIN IMMEDIATE;", false}}
          : std::vector<Case>{{"the ledger parameters locked", "",
                               "BEGIN; LOCK TABLE dzz001 IN ACCESS EXCLUSIVE MODE;", true}};
  const auto live_balances = [this] {
    std::unique_ptr<Connection> reader = db_->Connect();
    return reader ? testing::Column(*reader, "SELECT count(*) FROM DYS002").at(0) : std::string("no connection");
  };
  const std::string before = live_balances();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Connection> other = db_->Connect();
    ASSERT_TRUE(other);
    if (*c.journal_mode != '\0') testing::Exec(*other, std::string("PRAGMA journal_mode = ") + c.journal_mode + ";");
    testing::Exec(*other, c.hold);
    for (const char* command : {"archive", "vouchers"}) {
      const testing::ProgramEnd end =
          testing::RunYs007({command, "--db", db_->Url(), "--company", "01", "--busy-timeout", "300"}, dir_);
      EXPECT_EQ(testing::ReportedByProgram(end), Reported::kFailed) << command << ": " << end.err;
      EXPECT_TRUE(Says(end.err, "locked by another connection")) << command << ": " << end.err;
    }
    const testing::ProgramEnd checked =
        testing::RunYs007({"check", "--db", db_->Url(), "--company", "01", "--busy-timeout", "300"}, dir_);
    if (c.readers_wait) {
      // It cannot read the database (2), or on PostgreSQL cannot read dzz001 (an error, 1).
      EXPECT_NE(checked.exit_status, 0) << checked.out << checked.err;
      EXPECT_TRUE(Says(checked.out + checked.err, "locked by another connection")) << checked.out << checked.err;
    } else {
      EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
    }
    other.reset();  // its transaction ends with it
    EXPECT_EQ(live_balances(), before);
  }
  // Once the lock is gone, the run goes through.
  const testing::ProgramEnd end = testing::RunYs007({"archive", "--db", db_->Url(), "--company", "01"}, dir_);
  EXPECT_EQ(testing::ReportedByProgram(end), Reported::kSucceeded) << end.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, ConcurrentRunTest, ::testing::ValuesIn(testing::TestEngines()), testing::TestEngineName());

// SQLite's write lock is taken when the run begins, so another connection
// cannot change a row between the run's read and its delete: it fails at
// once, or waits until the run has committed and then finds the archived row
// gone from the live table. (PostgreSQL's case, a run that meets a row
// changed since its read and fails, is in postgresql_connection_test.cpp.)
class WriterDuringARunTest : public ConcurrentRunTest {};

TEST_P(WriterDuringARunTest, AnotherWriterFailsOrWaitsUntilTheCommit) {
  ArchiveInvariant invariant(*db_, *catalogue_, "01");
  std::unique_ptr<Connection> run = db_->Connect();
  std::unique_ptr<Connection> impatient = db_->Connect(0);
  std::unique_ptr<Connection> patient = db_->Connect(60000);
  ASSERT_TRUE(run && impatient && patient);
  // A balance that moves and one that stays, by rowid, and the text the staying one holds.
  const std::string moving =
      testing::Column(*run, "SELECT min(rowid) FROM DYS002 WHERE CGSH = '01' AND CKJN <> '2026'").at(0);
  const std::string staying =
      testing::Column(*run, "SELECT min(rowid) FROM DYS002 WHERE CGSH = '01' AND CKJN = '2026'").at(0);
  const std::string staying_cczr = testing::Column(*run, "SELECT quote(CCZR) FROM DYS002 WHERE rowid = " + staying).at(0);

  // Before the run deletes the first row of each live table, the impatient
  // writer tries to change that table; before the first balance goes, the
  // patient writer sets out to change both balances.
  std::string tables_seen;
  std::vector<std::string> refused;
  std::thread patient_writer;
  std::atomic<bool> patient_done = false;
  std::int64_t patient_changed = -1;
  bool done_before_commit = false;
  testing::FaultyConnection watched(*run);
  watched.set_before_operation([&](int, const std::string& sql) {
    if (sql == "COMMIT") done_before_commit = patient_done;
    if (sql.rfind("DELETE FROM ", 0) != 0) return;
    const std::string table = sql.substr(12, sql.find(' ', 12) - 12);
    if (tables_seen.find(" " + table + " ") != std::string::npos) return;
    tables_seen += " " + table + " ";
    Status attempt = impatient->ExecuteScript("UPDATE " + table + " SET CGSH = CGSH WHERE rowid = (SELECT min(rowid) FROM " +
                                              table + " WHERE CGSH = '01')");
    if (!attempt.ok() && Says(attempt.message(), "locked by another connection")) refused.push_back(table);
    if (table != "DYS002") return;
    patient_writer = std::thread([&] {
      Result<Statement*> update =
          patient->Prepare("UPDATE DYS002 SET CCZR = 'new' WHERE rowid IN (" + moving + ", " + staying + ")");
      Result<std::int64_t> changed = update.ok() ? (*update)->Execute({}) : Result<std::int64_t>(update.status());
      patient_changed = changed.ok() ? *changed : -2;
      patient_done = true;
    });
  });

  const Reported reported = testing::ReportedBy(testing::PressOnce(watched, "01"));
  ASSERT_TRUE(patient_writer.joinable());
  patient_writer.join();

  EXPECT_EQ(reported, Reported::kSucceeded);
  EXPECT_EQ(refused.size(), 12u) << "another writer could change rows of some of:" << tables_seen;
  EXPECT_FALSE(done_before_commit) << "the patient writer changed a row before the run committed";
  // It found the moving balance archived, as it was read, and changed the staying one.
  EXPECT_EQ(patient_changed, 1);
  EXPECT_EQ(testing::Scalar(*run, "SELECT count(*) FROM DYS002ls WHERE CCZR = 'new'"), 0);
  EXPECT_EQ(testing::Scalar(*run, "SELECT count(*) FROM DYS002 WHERE CCZR = 'new' AND rowid = " + staying), 1);
  // With that change undone, the database is what a clean run leaves.
  testing::Exec(*run, "UPDATE DYS002 SET CCZR = " + staying_cczr + " WHERE rowid = " + staying);
  EXPECT_EQ(invariant.Check(reported, run.get()).reached, Reached::kS1);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, WriterDuringARunTest, ::testing::Values(testing::SqliteEngine()), testing::TestEngineName());

}  // namespace
}  // namespace ys007
