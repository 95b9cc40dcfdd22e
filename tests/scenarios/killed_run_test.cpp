// The ys007 program killed with SIGKILL in the middle of a large archive run,
// in each of its steps, on SQLite and on PostgreSQL: afterwards the database
// is S0, or S1 when the kill came after the commit, and never anything in
// between (support/archive_invariant.h).
//
// Where a kill landed is read from what SQLite left behind: its rollback
// journal holds the original of every page the unfinished transaction
// changed, so the tables those pages belong to tell which steps had begun to
// save. A first, undisturbed run of the program is watched the same way, its
// journal read while it grows, to learn when each step begins to save; each
// kill then aims at the middle of one step and moves its delay until the
// journal shows it landed there.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/database_url.h"
#include "tests/support/archive_invariant.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/scratch_database.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using testing::ArchiveInvariant;
using testing::Reached;
using testing::Reported;

// The steps of a run, in their order, by the tables they write.
const struct {
  const char* name;
  std::vector<const char*> tables;
} kSteps[] = {
    {"balances", {"DYS002", "DYS002ls"}},
    {"notes", {"DYS005", "DYS005ls", "DYS021", "DYS021ls"}},
    {"invoices", {"DYS013", "DYS013LS", "DYS008", "DYS008ls", "DYS014", "DYS014ls"}},
    {"detail claims", {"DYS015", "DYS015ls", "DYS016", "DYS016ls"}},
    {"DYS009 by date", {"DYS009", "DYS009ls"}},
    {"DYS017 by date", {"DYS017", "DYS017LS"}},
    {"DYS018 by date", {"DYS018", "DYS018LS"}},
    {"DYS020 by date", {"DYS020", "DYS020ls"}},
};
constexpr int kStepCount = static_cast<int>(std::size(kSteps));

// Where a run was when it was killed: before its first write (0), saving in
// or after step 1..8 (its tables are the last in the journal), after the
// commit (9), or already ended on its own (10).
constexpr int kBeforeAnyWrite = 0;
constexpr int kAfterCommit = kStepCount + 1;
constexpr int kEnded = kStepCount + 2;

std::string PhaseName(int phase) {
  if (phase == kBeforeAnyWrite) return "before the first write";
  if (phase == kAfterCommit) return "after the commit";
  if (phase == kEnded) return "after the program ended";
  return "saving " + std::string(kSteps[phase - 1].name);
}

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Reads an SQLite rollback journal as it grows: a header of one sector
// (magic and record count, zero until the journal is first synced; nonce,
// pages of the database before the transaction, sector size, page size),
// then records of a page number, the page's original bytes and a checksum. A
// later header starts at a sector boundary, after padding.
class JournalReader {
 public:
  // Takes the bytes appended since the last call; returns the page numbers of
  // the records they completed.
  std::vector<std::uint32_t> Add(const std::string& more) {
    bytes_ += more;
    std::vector<std::uint32_t> pages;
    if (sector_ == 0) {
      if (bytes_.size() < 28 || BigEndian(bytes_, 20) == 0) return pages;
      database_pages_ = BigEndian(bytes_, 16);
      sector_ = BigEndian(bytes_, 20);
      page_ = BigEndian(bytes_, 24);
      at_ = sector_;
    }
    while (bytes_.size() >= at_ + 8 + page_) {
      const std::uint32_t number = BigEndian(bytes_, at_);
      if (number == 0 || number > database_pages_) {
        // Padding, or a header: neither holds a page number; both end at a sector boundary.
        at_ = (at_ / sector_ + 1) * sector_;
        continue;
      }
      pages.push_back(number);
      at_ += 8 + page_;
    }
    return pages;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::uint32_t sector_ = 0, page_ = 0, database_pages_ = 0;
};

// The bytes of `path` from `offset` on; empty when there is no such file.
std::string BytesFrom(const std::string& path, std::size_t offset) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= static_cast<std::streamoff>(offset)) return {};
  std::string bytes(static_cast<std::size_t>(size) - offset, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

class KilledRunTest : public testing::SqliteDemoDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SqliteDemoDatabaseTest::SetUp());
    // Every live table of company 01 sixty times over: thousands of rows, so
    // that each step's writes last long enough for a kill to land in them
    // on a busy machine, now that the steps move their rows in the database.
    testing::AddCopiesOfCompany(*db_, *catalogue_, "01", 60);
    invariant_ = std::make_unique<ArchiveInvariant>(*db_, *catalogue_, "01");
    ReadPageOwners();
  }

  // Which step writes each page of the database in S0; pages of other tables
  // (the schema, the vouchers) are not listed.
  void ReadPageOwners() {
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    Result<Statement*> pages = db->Prepare(
        "SELECT m.tbl_name, s.pageno FROM dbstat s JOIN sqlite_master m ON m.name = s.name WHERE m.tbl_name IS NOT NULL");
    ASSERT_TRUE(pages.ok()) << pages.status().message();
    Status read = (*pages)->Query({}, [this](SharedRow row) {
      const std::string table(row->at(0).bytes());
      for (int step = 0; step < kStepCount; ++step) {
        for (const char* t : kSteps[step].tables) {
          if (SameName(t, table)) step_of_page_[static_cast<std::uint32_t>(row->at(1).integer())] = step + 1;
        }
      }
    });
    ASSERT_TRUE(read.ok()) << read.message();
  }

  std::string Journal() const { return dir_.File("run.sqlite-journal").string(); }
  std::vector<std::string> Arguments() const { return {"archive", "--db", db_->Url(), "--company", "01"}; }

  // The last step whose pages `pages` holds; kBeforeAnyWrite for none.
  int LastStepIn(const std::vector<std::uint32_t>& pages) const {
    int last = kBeforeAnyWrite;
    for (std::uint32_t p : pages) {
      auto owner = step_of_page_.find(p);
      if (owner != step_of_page_.end()) last = std::max(last, owner->second);
    }
    return last;
  }

  // An undisturbed run, watched: when each phase began, in seconds from the start.
  std::vector<double> WatchACleanRun() {
    invariant_->Restore();
    std::vector<double> began(kEnded + 1, -1);
    began[kBeforeAnyWrite] = 0;
    testing::Ys007Process run(Arguments(), dir_);
    JournalReader journal;
    std::size_t read = 0;
    bool journal_seen = false;
    while (run.Running()) {
      const double now = run.Elapsed().count();
      const std::string more = BytesFrom(Journal(), read);
      if (!more.empty()) {
        journal_seen = true;
        read += more.size();
        for (std::uint32_t p : journal.Add(more)) {
          auto owner = step_of_page_.find(p);
          if (owner != step_of_page_.end() && began[owner->second] < 0) began[owner->second] = now;
        }
      } else if (journal_seen && began[kAfterCommit] < 0 && !std::filesystem::exists(Journal())) {
        began[kAfterCommit] = now;  // the journal goes when the transaction is committed
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    began[kEnded] = run.Elapsed().count();
    testing::ProgramEnd end = run.Wait();
    EXPECT_EQ(testing::ReportedByProgram(end), Reported::kSucceeded) << end.err;
    return began;
  }

  struct Kill {
    double delay;  // seconds after the start
    int phase;     // where it landed
    Reached state;
  };

  // Starts the program, watches its journal, kills it as soon as `due` says
  // so, given the time since the start and the furthest phase the journal
  // has shown, and checks what it left.
  Kill KillWhen(const std::function<bool(double elapsed, int phase_seen)>& due) {
    invariant_->Restore();
    testing::Ys007Process run(Arguments(), dir_);
    JournalReader watched;
    std::size_t read = 0;
    int seen = kBeforeAnyWrite;
    double delay = 0;
    while (run.Running()) {
      delay = run.Elapsed().count();
      const std::string more = BytesFrom(Journal(), read);
      read += more.size();
      if (read > 0 && !std::filesystem::exists(Journal())) {
        seen = kAfterCommit;
      } else {
        seen = std::max(seen, LastStepIn(watched.Add(more)));
      }
      if (due(delay, seen)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const bool ended_before = !run.Running();
    run.Kill();
    const testing::ProgramEnd end = run.Wait();
    // Read before anything opens the database and rolls the journal back.
    const bool journal_left = std::filesystem::exists(Journal());
    JournalReader journal;
    const int last_step = LastStepIn(journal.Add(BytesFrom(Journal(), 0)));

    const testing::Verdict verdict = invariant_->Check(testing::ReportedByProgram(end));
    if (journal_left) {
      EXPECT_EQ(verdict.reached, Reached::kS0) << "killed with its transaction unfinished";
    }
    int phase = last_step;
    if (ended_before && !end.killed) {
      phase = kEnded;
    } else if (!journal_left && verdict.reached == Reached::kS1) {
      phase = kAfterCommit;
    }
    invariant_->ExpectCleanRunReachesS1();
    return {delay, phase, verdict.reached};
  }

  static std::string Describe(const Kill& kill) {
    return "  " + std::to_string(static_cast<int>(kill.delay * 1000)) + " ms: " + PhaseName(kill.phase) + ", then " +
           testing::ToString(kill.state) + "\n";
  }

  std::unique_ptr<ArchiveInvariant> invariant_;
  std::map<std::uint32_t, int> step_of_page_;
};

TEST_F(KilledRunTest, AKillInAnyStepLeavesS0AndAfterTheCommitS1) {
  const std::vector<double> began = WatchACleanRun();
  std::string timeline;
  for (int phase = 1; phase <= kEnded; ++phase) {
    ASSERT_GE(began[phase], began[phase - 1]) << PhaseName(phase) << " was not seen in order";
    timeline += " " + std::to_string(static_cast<int>(began[phase] * 1000));
  }
  int kills = 0;

  // One kill in each phase, as the journal shows it begin; a kill before the
  // first write comes halfway to the first write of the watched run.
  std::string aimed;
  for (int target = kBeforeAnyWrite; target <= kAfterCommit; ++target) {
    SCOPED_TRACE("aimed " + PhaseName(target));
    Kill kill{};
    // The moment after the commit is short, and so are the steps the
    // database carries out in one or two statements; the program may move
    // on before the kill.
    for (int attempt = 0; attempt < 10; ++attempt) {
      kill = KillWhen([&](double elapsed, int seen) {
        return target == kBeforeAnyWrite ? elapsed >= began[1] / 2 : seen >= target;
      });
      ++kills;
      if (HasFailure()) return;
      if (kill.phase == target) break;
    }
    EXPECT_EQ(kill.phase, target) << "no kill landed " << PhaseName(target);
    aimed += Describe(kill);
  }

  // Kills at evenly rising delays, wherever they land.
  std::string swept;
  for (int i = 1; i <= 5; ++i) {
    const double delay = began[kEnded] * i / 6;
    Kill kill = KillWhen([delay](double elapsed, int) { return elapsed >= delay; });
    ++kills;
    if (HasFailure()) return;
    swept += Describe(kill);
  }
  std::printf("[ figures  ] a run of %.0f ms (phases began at%s ms); %d kills, each left S0 or, after the commit, S1\n"
              "  aimed at each phase:\n%s  at rising delays:\n%s",
              began[kEnded] * 1000, timeline.c_str(), kills, aimed.c_str(), swept.c_str());
}

// The same on PostgreSQL, where the server keeps the run's transaction: the
// program's session is watched in pg_stat_activity from another one, the
// statement it runs telling which step is saving (a DELETE or INSERT on the
// step's tables) and a COMMIT that the session has finished telling that the
// run committed. After the kill the server rolls back what the session left
// open as soon as it sees the connection gone; the check waits for that.
class KilledPostgresqlRunTest : public testing::DemoDatabaseTest {
 protected:
  void SetUp() override {
    DemoDatabaseTest::SetUp();
    // Modest, as the server's pipeline makes light of many rows.
    testing::AddCopiesOfCompany(*db_, *catalogue_, "01", 10);
    invariant_ = std::make_unique<ArchiveInvariant>(*db_, *catalogue_, "01");
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    name_ = testing::Column(*db, "SELECT current_database()").at(0);
    Result<std::string> server = testing::TestServerUrl();
    ASSERT_TRUE(server.ok()) << server.status().message();
    Result<std::unique_ptr<Connection>> observer = OpenDatabase(*server, {});
    ASSERT_TRUE(observer.ok()) << observer.status().message();
    observer_ = std::move(observer).value();
  }

  // The program's session as pg_stat_activity shows it: whether there is
  // one, and the phase its statement tells.
  struct Seen {
    bool session = false;
    int phase = kBeforeAnyWrite;
  };
  Seen Look() {
    Seen seen;
    Result<Statement*> sessions = observer_->Prepare(
        "SELECT state, query FROM pg_stat_activity WHERE datname = ? AND backend_type = 'client backend'");
    if (!sessions.ok()) return seen;
    const StoredValue name[] = {StoredValue::Text(name_)};
    Status read = (*sessions)->Query(name, [&](SharedRow row) {
      seen.session = true;
      const std::string state(row->at(0).kind() == StoredValue::Kind::kText ? row->at(0).bytes() : "");
      const std::string query(row->at(1).kind() == StoredValue::Kind::kText ? row->at(1).bytes() : "");
      if (query.rfind("COMMIT", 0) == 0 && state == "idle") {
        seen.phase = kAfterCommit;
        return;
      }
      // A group of rows moved inside the database starts with its deletion,
      // a move by a condition with the addresses it gathers from the live
      // table, a move of parents or of notes with the parents or notes it
      // reads (from the table after its first FROM).
      for (const char* writes : {"DELETE FROM ", "INSERT INTO ", "WITH ys007_deleted AS (DELETE FROM ",
                                 "WITH ys007_set_keys AS MATERIALIZED (SELECT array_agg(ctid) AS ys007_set_addresses "
                                 "FROM ",
                                 "WITH ys007_set_read AS MATERIALIZED (SELECT ",
                                 "WITH ys007_set_notes AS MATERIALIZED (SELECT "}) {
        if (query.rfind(writes, 0) != 0) continue;
        std::size_t at = std::string(writes).size();
        if (std::string_view(writes).ends_with("SELECT ")) {
          at = query.find(" FROM ", at);
          if (at == std::string::npos) continue;
          at += std::strlen(" FROM ");
        }
        const std::string table = query.substr(at, query.find_first_of(" (", at) - at);
        for (int step = 0; step < kStepCount; ++step) {
          for (const char* t : kSteps[step].tables) {
            if (SameName(t, table)) seen.phase = step + 1;
          }
        }
      }
    });
    EXPECT_TRUE(read.ok()) << read.message();
    return seen;
  }

  std::vector<std::string> Arguments() const { return {"archive", "--db", db_->Url(), "--company", "01"}; }

  struct Kill {
    double delay;  // seconds after the start
    int phase;     // where it landed
    Reached state;
  };

  // Starts the program, watches its session, kills it as soon as `due` says
  // so, given the time since the start and the furthest phase seen, and
  // checks what it left.
  Kill KillWhen(const std::function<bool(double elapsed, const Seen& seen)>& due) {
    invariant_->Restore();
    testing::Ys007Process run(Arguments(), dir_);
    Seen furthest;
    double delay = 0;
    while (run.Running()) {
      delay = run.Elapsed().count();
      const Seen now = Look();
      furthest.session = furthest.session || now.session;
      furthest.phase = std::max(furthest.phase, now.phase);
      if (due(delay, furthest)) break;
    }
    const bool ended_before = !run.Running();
    run.Kill();
    const testing::ProgramEnd end = run.Wait();
    // What the session was doing when the kill came: a transaction still
    // open, or the commit done.
    const Seen at_kill = Look();
    // The server ends the session, rolling back what it left open, once it
    // sees the connection gone. A connection the program had begun to open
    // when it was killed shows only later, and ends the same way: no session
    // is looked for twice, a while apart.
    for (int wait = 0, quiet = 0; wait < 1000 && quiet < 2; ++wait) {
      quiet = Look().session ? 0 : quiet + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(quiet == 0 ? 10 : 100));
    }
    EXPECT_FALSE(Look().session) << "the killed program's session stayed";

    const testing::Verdict verdict = invariant_->Check(testing::ReportedByProgram(end));
    int phase = std::max(furthest.phase, at_kill.phase);
    if (ended_before && !end.killed) {
      phase = kEnded;
    } else if (at_kill.session && at_kill.phase != kAfterCommit) {
      EXPECT_EQ(verdict.reached, Reached::kS0) << "killed with its transaction unfinished";
    } else if (at_kill.phase == kAfterCommit) {
      EXPECT_EQ(verdict.reached, Reached::kS1) << "killed after its commit";
    }
    invariant_->ExpectCleanRunReachesS1();
    return {delay, phase, verdict.reached};
  }

  std::unique_ptr<ArchiveInvariant> invariant_;
  std::string name_;
  std::unique_ptr<Connection> observer_;  // on the server's own database
};

TEST_P(KilledPostgresqlRunTest, AKillInAnyStepLeavesS0AndAfterTheCommitS1) {
  // An undisturbed run, for its length.
  invariant_->Restore();
  double length = 0;
  {
    testing::Ys007Process run(Arguments(), dir_);
    const testing::ProgramEnd end = run.Wait();
    length = run.Elapsed().count();
    ASSERT_EQ(testing::ReportedByProgram(end), Reported::kSucceeded) << end.err;
  }
  int kills = 0;
  auto describe = [](const Kill& kill) {
    return "  " + std::to_string(static_cast<int>(kill.delay * 1000)) + " ms: " + PhaseName(kill.phase) + ", then " +
           testing::ToString(kill.state) + "\n";
  };

  // One kill in each phase, as the session shows it begin; before the first
  // write means as soon as the session is there.
  std::string aimed;
  for (int target = kBeforeAnyWrite; target <= kAfterCommit; ++target) {
    SCOPED_TRACE("aimed " + PhaseName(target));
    Kill kill{};
    // A short phase may pass between two looks (the steps the server
    // carries out in a statement or two are short); the program may end
    // before the kill.
    for (int attempt = 0; attempt < 10; ++attempt) {
      kill = KillWhen([&](double, const Seen& seen) {
        return target == kBeforeAnyWrite ? seen.session : seen.phase >= target;
      });
      ++kills;
      if (HasFailure()) return;
      if (kill.phase == target) break;
    }
    EXPECT_EQ(kill.phase, target) << "no kill landed " << PhaseName(target);
    aimed += describe(kill);
  }

  // Kills at evenly rising delays, wherever they land.
  std::string swept;
  for (int i = 1; i <= 5; ++i) {
    const double delay = length * i / 6;
    Kill kill = KillWhen([delay](double elapsed, const Seen&) { return elapsed >= delay; });
    ++kills;
    if (HasFailure()) return;
    swept += describe(kill);
  }
  std::printf("[ figures  ] PostgreSQL: a run of %.0f ms; %d kills, each left S0 or, after the commit, S1\n"
              "  aimed at each phase:\n%s  at rising delays:\n%s",
              length * 1000, kills, aimed.c_str(), swept.c_str());
}

INSTANTIATE_TEST_SUITE_P(Postgresql, KilledPostgresqlRunTest, ::testing::Values(testing::PostgresqlEngine()),
                         testing::TestEngineName());

// What the next command finds after a killed run on SQLite: the journal of
// its unfinished transaction (a hot journal), which only a connection that
// may write can roll back. Made here by a process of the test's own that
// dies in the middle of a transaction whose changes outgrew its page cache,
// so that SQLite had synced the journal and written pages into the file, as
// a long run does.
class KilledRunJournalTest : public testing::DemoDatabaseTest {};

// Regression: `ys007 check` then failed with "attempt to write a readonly
// database" (exit 2) on a writable file, and did not say that the journal
// was an interrupted run's, nor what to do.
TEST_P(KilledRunJournalTest, CheckNamesTheJournalOfAKilledRunAndAPreviewRollsItBack) {
  const std::string path = db_->Url().substr(std::string("sqlite:").size());
  const std::string journal = path + "-journal";
  testing::DatabaseState before;
  {
    std::unique_ptr<Connection> db = db_->Connect();
    ASSERT_TRUE(db);
    before = testing::Snapshot(*db_, *db);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    std::unique_ptr<Connection> db = db_->Connect();
    const bool changed = db && db->ExecuteScript("PRAGMA cache_size = 1; BEGIN; DELETE FROM DYS002; "
                                                 "DELETE FROM DYS013; DELETE FROM DYS008; DELETE FROM DYS014;")
                                   .ok();
    _exit(changed ? 0 : 1);  // no rollback, no close: as a killed program ends
  }
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "the dying process could not write";
  ASSERT_TRUE(std::filesystem::exists(journal));

  const testing::ProgramEnd check = testing::RunYs007({"check", "--db", db_->Url(), "--company", "01"}, dir_);
  EXPECT_EQ(check.exit_status, 2) << check.out << check.err;
  EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 1) << check.err;
  EXPECT_NE(check.err.find(journal + " beside it holds the unfinished transaction of an interrupted run"),
            std::string::npos)
      << check.err;
  EXPECT_NE(check.err.find("--dry-run"), std::string::npos) << check.err;
  EXPECT_EQ(check.err.find("readonly"), std::string::npos) << check.err;
  EXPECT_TRUE(std::filesystem::exists(journal)) << "check changed the files";

  // What the line says to do: a preview rolls the interrupted work back and changes nothing else.
  const testing::ProgramEnd preview =
      testing::RunYs007({"archive", "--db", db_->Url(), "--company", "01", "--dry-run", "--quiet"}, dir_);
  EXPECT_EQ(preview.exit_status, 0) << preview.err;
  EXPECT_FALSE(std::filesystem::exists(journal));
  std::unique_ptr<Connection> db = db_->Connect();
  ASSERT_TRUE(db);
  const testing::DatabaseState after = testing::Snapshot(*db_, *db);
  EXPECT_TRUE(after == before) << testing::DifferenceBetween(before, after);
  EXPECT_EQ(testing::RunYs007({"check", "--db", db_->Url(), "--company", "01"}, dir_).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(SqliteOnly, KilledRunJournalTest, ::testing::Values(testing::SqliteEngine()),
                         testing::TestEngineName());

}  // namespace
}  // namespace ys007
