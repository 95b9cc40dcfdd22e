// The whole archive run over the demo database while the PostgreSQL server
// itself refuses part of the work: a deferred constraint trigger that fails
// only at COMMIT, on each table the run writes; the run's own session
// terminated by another one in each step; another connection's locks on the
// rows or tables the run writes, held past the run's lock timeout or let go
// in time. Each fault is put in after the database is set back to S0 and
// taken away before the check, so that every case ends in S0 after a
// reported failure, or in S1 after a reported success, and a clean run
// afterwards reaches S1 (support/archive_invariant.h).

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
#include "tests/support/faulty_connection.h"
#include "tests/support/scratch_database.h"
#include "tests/support/sql.h"

namespace ys007 {
namespace {

using testing::ArchiveInvariant;
using testing::Exec;
using testing::Reached;
using testing::Reported;

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\n";
  return s;
}

bool Says(const std::vector<std::string>& lines, const std::string& what) {
  return Joined(lines).find(what) != std::string::npos;
}

class PostgresqlFaultTest : public testing::DemoDatabaseTest {
 protected:
  void SetUp() override {
    DemoDatabaseTest::SetUp();
    invariant_ = std::make_unique<ArchiveInvariant>(*db_, *catalogue_, "01");
  }

  // The database set back to S0, `put` run, the archive run on a connection
  // whose lock waits last `lock_timeout_ms` and that `arm` may watch, then
  // `take_away`, the check, and a clean run on a new connection.
  testing::Verdict RunWith(const std::string& name, const std::function<void()>& put,
                           const std::function<void()>& take_away, int lock_timeout_ms = 5000,
                           const std::function<void(testing::FaultyConnection&, Connection& real)>& arm = {}) {
    SCOPED_TRACE(name);
    invariant_->Restore();
    std::unique_ptr<Connection> run = db_->Connect(lock_timeout_ms);
    if (!run) return {};
    put();
    testing::FaultyConnection watched(*run);
    if (arm) arm(watched, *run);
    const testing::RunResult result = testing::PressOnce(watched, "01");
    const Reported reported = testing::ReportedBy(result);
    take_away();
    last_diagnostics_ = result.diagnostics;
    // A session the server ended is no connection to read through.
    Result<Statement*> probe = run->Prepare("SELECT 1");
    const bool alive = probe.ok() && (*probe)->Query({}, [](SharedRow) {}).ok();
    const testing::Verdict verdict = invariant_->Check(reported, alive ? run.get() : nullptr);
    run.reset();
    invariant_->ExpectCleanRunReachesS1();
    return verdict;
  }

  std::unique_ptr<ArchiveInvariant> invariant_;
  std::vector<std::string> last_diagnostics_;
};

// Every statement of the run succeeds; the database refuses the work only
// when it commits, so the run must not take its saves for the outcome.
TEST_P(PostgresqlFaultTest, AConstraintTriggerThatFailsAtCommitFailsTheRun) {
  int cases = 0;
  for (const RowSetDefinition* d : testing::RowSetsTheRunSaves(*catalogue_)) {
    const std::string event = d->name.ends_with("ls") ? "INSERT" : "DELETE";
    const std::string name = "refused at commit, after " + event + " on " + d->table;
    const testing::Verdict verdict = RunWith(
        name,
        [&] {
          Elsewhere("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
                    "'refused at commit by %', TG_TABLE_NAME; END $$;"
                    "CREATE CONSTRAINT TRIGGER refuse AFTER " + event + " ON " + d->table +
                    " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit();");
        },
        [&] { Elsewhere("DROP TRIGGER refuse ON " + d->table + "; DROP FUNCTION refuse_at_commit();"); });
    EXPECT_EQ(verdict.reached, Reached::kS0) << name;
    EXPECT_TRUE(Says(last_diagnostics_, "refused at commit by")) << name << ":\n" << Joined(last_diagnostics_);
    EXPECT_TRUE(Says(last_diagnostics_, "committing the transaction"))
        << name << ": the message does not say the commit failed:\n" << Joined(last_diagnostics_);
    ++cases;
    if (HasFailure()) break;
  }
  if (!HasFailure()) {
    std::printf("[ figures  ] PostgreSQL: a constraint trigger failing at COMMIT on %d tables, every run ended in S0 "
                "with a failure\n", cases);
  }
}

// Another session ends the run's own, as an administrator or a watchdog
// does, just before the first delete of each step and just before the
// commit: the server rolls the run's transaction back with the session.
TEST_P(PostgresqlFaultTest, TheRunsSessionTerminatedInAnyStepLeavesS0) {
  const char* points[] = {"DELETE FROM DYS002", "DELETE FROM DYS005", "DELETE FROM DYS013", "DELETE FROM DYS015",
                          "DELETE FROM DYS009", "DELETE FROM DYS017", "DELETE FROM DYS018", "DELETE FROM DYS020",
                          "COMMIT"};
  std::unique_ptr<Connection> other;
  int cases = 0;
  for (const std::string point : points) {
    bool terminated = false;
    const testing::Verdict verdict = RunWith(
        "terminated before " + point, [&] { other = db_->Connect(); }, [&] { other.reset(); }, 5000,
        [&](testing::FaultyConnection& watched, Connection& real) {
          const std::string pid = testing::Column(real, "SELECT pg_backend_pid()").at(0);
          watched.set_before_operation([&, pid](int, const std::string& sql) {
            // A delete by key begins with it, a move inside the database holds it.
            if (terminated || sql.find(point) == std::string::npos) return;
            terminated = true;
            // Waits until the session is gone.
            EXPECT_EQ(testing::Column(*other, "SELECT pg_terminate_backend(" + pid + ", 5000)"),
                      std::vector<std::string>{"1"});
          });
        });
    EXPECT_TRUE(terminated) << point << " was never reached";
    EXPECT_EQ(verdict.reached, Reached::kS0) << point;
    EXPECT_TRUE(Says(last_diagnostics_, "terminating connection due to administrator command") ||
                Says(last_diagnostics_, "committing the transaction: server closed the connection"))
        << point << ":\n" << Joined(last_diagnostics_);
    ++cases;
    if (HasFailure()) break;
  }
  if (!HasFailure()) {
    std::printf("[ figures  ] PostgreSQL: the run's session terminated at %d points, every run ended in S0\n", cases);
  }
}

// Another connection holds the company's rows of a live table (SELECT FOR
// UPDATE) or a whole history table (LOCK TABLE) while the run wants to write
// them: past the run's lock timeout it fails, saying the row or table is
// locked; let go in time, the run waits and succeeds.
TEST_P(PostgresqlFaultTest, AnotherConnectionsLockIsWaitedForThenFailsTheRun) {
  std::unique_ptr<Connection> holder;
  std::thread releaser;
  int failed = 0, waited = 0;
  for (const RowSetDefinition* d : testing::RowSetsTheRunSaves(*catalogue_)) {
    const bool history = d->name.ends_with("ls");
    const std::string lock = history ? "LOCK TABLE " + d->table + " IN EXCLUSIVE MODE"
                                     : "SELECT count(*) FROM (SELECT 1 FROM " + d->table +
                                           " WHERE CGSH = '01' FOR UPDATE) locked";
    // Waiting succeeds alike on every table; once for each kind of lock is enough.
    const bool first_of_its_kind = d->table == "DYS002" || d->table == "DYS002ls";
    for (const bool let_go_in_time : {false, true}) {
      if (let_go_in_time && !first_of_its_kind) continue;
      const std::string name = lock + (let_go_in_time ? ", let go in time" : ", held");
      const testing::Verdict verdict = RunWith(
          name,
          [&] {
            holder = db_->Connect();
            ASSERT_TRUE(holder);
            Exec(*holder, "BEGIN; " + lock);
            if (let_go_in_time) {
              releaser = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                Exec(*holder, "ROLLBACK");
              });
            }
          },
          [&] {
            if (releaser.joinable()) releaser.join();
            holder.reset();
          },
          let_go_in_time ? 10000 : 200);
      if (let_go_in_time) {
        EXPECT_EQ(verdict.reached, Reached::kS1) << name << ":\n" << Joined(last_diagnostics_);
        ++waited;
      } else {
        EXPECT_EQ(verdict.reached, Reached::kS0) << name;
        EXPECT_TRUE(Says(last_diagnostics_, "locked by another connection") ||
                    Says(last_diagnostics_, "lock timeout"))
            << name << ":\n" << Joined(last_diagnostics_);
        ++failed;
      }
      if (HasFailure()) return;
    }
  }
  std::printf("[ figures  ] PostgreSQL: another connection's lock on %d tables: held, every run ended in S0 with a "
              "failure; let go in time, %d runs waited and ended in S1\n", failed, waited);
}

INSTANTIATE_TEST_SUITE_P(Postgresql, PostgresqlFaultTest, ::testing::Values(testing::PostgresqlEngine()),
                         testing::TestEngineName());

// The same locks held past the timeout where the run moves rows inside the
// database (a connection of its own, not the fault-injecting one, which
// passes no moves through): each is waited for once, not again by the rows
// that then go one by one, nor by the history's save.
TEST_P(PostgresqlFaultTest, ALockHeldPastTheTimeoutIsWaitedForOnceWhereRowsMoveInsideTheDatabase) {
  constexpr int kTimeoutMs = 1500;
  const auto seconds_of = [](const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  invariant_->Restore();
  double clean = 0;
  {
    std::unique_ptr<Connection> run = db_->Connect(kTimeoutMs);
    ASSERT_TRUE(run);
    clean = seconds_of([&] { testing::PressOnce(*run, "01"); });
  }
  const struct {
    const char* lock;
    const char* says;
  } cases[] = {
      {"SELECT count(*) FROM (SELECT 1 FROM DYS002 WHERE CGSH = '01' FOR UPDATE) locked", "deleting the row with key"},
      {"LOCK TABLE DYS002ls IN EXCLUSIVE MODE", "locked by another connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock);
    invariant_->Restore();
    std::unique_ptr<Connection> run = db_->Connect(kTimeoutMs);
    std::unique_ptr<Connection> holder = db_->Connect();
    ASSERT_TRUE(run && holder);
    Exec(*holder, std::string("BEGIN; ") + c.lock);
    testing::RunResult result;
    const double took = seconds_of([&] { result = testing::PressOnce(*run, "01"); });
    Exec(*holder, "ROLLBACK");
    EXPECT_EQ(testing::ReportedBy(result), Reported::kFailed) << Joined(result.diagnostics);
    EXPECT_TRUE(Says(result.diagnostics, c.says)) << Joined(result.diagnostics);
    // Once: the clean run's time and one timeout; twice would be two.
    EXPECT_LT(took, clean + 1.5 * kTimeoutMs / 1000.0) << "a clean run took " << clean << " s";
    EXPECT_EQ(invariant_->Check(Reported::kFailed, run.get()).reached, Reached::kS0);
  }
  invariant_->ExpectCleanRunReachesS1();
}

}  // namespace
}  // namespace ys007
