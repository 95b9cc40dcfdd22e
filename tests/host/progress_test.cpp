// The progress a run shows on standard error: on a terminal unless --quiet,
// elsewhere only when --progress asks for it.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace ys007
