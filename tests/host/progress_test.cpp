// The progress a run shows on standard error: on a terminal unless --quiet,
// elsewhere only when --progress asks for it.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/run_observer.h"
#include "tests/support/archive_press.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

// Runs `ys007 <arguments>` with its standard output and error on a new
// pseudo-terminal; what it wrote there (with the terminal's \r\n line ends).
testing::ProgramEnd RunOnTerminal(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {YS007_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  testing::ProgramEnd end;
  EXPECT_GT(pid, 0) << "forkpty failed";
  if (pid < 0) return end;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n > 0) {
      end.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has ended and closed its side
    }
  }
  close(terminal);
  int raw = 0;
  waitpid(pid, &raw, 0);
  if (WIFEXITED(raw)) end.exit_status = WEXITSTATUS(raw);
  return end;
}

TEST(ProgressTest, ShowsOnATerminalOrWhenAskedAndNeverUnderQuiet) {
  TempDir dir;
  const std::string db = "sqlite:" + dir.File("demo.sqlite").string();
  ASSERT_EQ(testing::RunYs007({"demo", "--db", db}, dir).exit_status, 0);
  const std::string progress = "ys007: company 01, balances DYS002";
  struct Case {
    const char* name;
    bool terminal;
    std::vector<std::string> options;
    bool shows_progress;
  } cases[] = {
      {"a terminal", true, {}, true},
      {"a terminal, --quiet", true, {"--quiet"}, false},
      {"a pipe", false, {}, false},
      {"a pipe, --progress", false, {"--progress"}, true},
      {"a pipe, --progress --quiet", false, {"--progress", "--quiet"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"archive", "--db", db, "--company", "01", "--dry-run"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const testing::ProgramEnd end = c.terminal ? RunOnTerminal(arguments) : testing::RunYs007(arguments, dir);
    EXPECT_EQ(end.exit_status, 0) << c.name << ": " << end.out << end.err;
    const std::string shown = end.out + end.err;
    EXPECT_EQ(shown.find(progress) != std::string::npos, c.shows_progress) << c.name << ": " << shown;
    // On a terminal the line is rewritten in place and taken away before the host shows its lines.
    if (c.terminal && c.shows_progress) {
      EXPECT_NE(shown.find("\r\033[K"), std::string::npos) << c.name;
    }
  }
  // --quiet shows the outcome, and besides it only the rows kept back, which ask for action.
  const testing::ProgramEnd quiet = RunOnTerminal({"archive", "--db", db, "--company", "01", "--quiet"});
  EXPECT_EQ(quiet.exit_status, 0);
  std::string outcome = quiet.out;
  for (std::size_t at; (at = outcome.find("ys007: kept back in ")) != std::string::npos;) {
    outcome.erase(at, outcome.find("\r\n", at) + 2 - at);
  }
  EXPECT_EQ(outcome, "提示信息: 数据转储成功!\r\n") << quiet.out;
}

// What the host's transaction tells its observer, the figures a progress
// line shows, per step.
class StepCounts final : public RunObserver {
 public:
  struct Counts {
    std::int64_t read = 0, deleted = 0, inserted = 0;
    std::int64_t saved_deleted = 0, saved_inserted = 0;  // as the saves counted them
  };
  void StepBegins(std::string_view step) override { step_ = std::string(step); }
  void RowRead() override { ++steps[step_].read; }
  void RowDeleted() override { ++steps[step_].deleted; }
  void RowInserted() override { ++steps[step_].inserted; }
  void RowsSaved(std::string_view, std::int64_t deleted, std::int64_t inserted) override {
    steps[step_].saved_deleted += deleted;
    steps[step_].saved_inserted += inserted;
  }
  std::map<std::string, Counts> steps;

 private:
  std::string step_;
};

class ProgressCountsTest : public testing::DemoDatabaseTest {};

// Regression: the progress line said "270001 rows read" for the 270,000 rows
// of the balances step, the company's current year looked up in dzz001
// counting as a row, and "rows written" for the deletions and insertions
// together, each moved row twice.
TEST_P(ProgressCountsTest, AStepCountsTheRowsOfItsTablesAndEachMovedRowOnce) {
  std::unique_ptr<Connection> db = db_->Connect();
  ASSERT_NE(db, nullptr);
  const std::string year = testing::Column(*db, "SELECT cdqkjn FROM dzz001 WHERE cgsh = '01'").at(0);
  // The balances step reads the company's balances of other years, which it moves.
  const std::int64_t balances =
      testing::Scalar(*db, "SELECT count(*) FROM DYS002 WHERE CGSH = '01' AND CKJN <> '" + year + "'");
  StepCounts counts;
  testing::OpenWindow window(*db, "01");
  window.host().ObserveRuns(&counts);
  const testing::RunResult run = window.Press();
  window.host().ObserveRuns(nullptr);
  ASSERT_EQ(run.outcome, ArchiveOutcome::kCommitted);

  EXPECT_EQ(counts.steps["balances DYS002"].read, balances);
  std::int64_t moved = 0;
  for (const auto& [step, c] : counts.steps) {
    EXPECT_EQ(c.deleted, c.saved_deleted) << step;
    EXPECT_EQ(c.inserted, c.saved_inserted) << step;
    moved += c.deleted;
  }
  // The demo's company 01 moves 93 rows.
  EXPECT_EQ(moved, 93);
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgressCountsTest, ::testing::ValuesIn(testing::TestEngines()),
                         testing::TestEngineName());

}  // namespace
}  // namespace ys007
