// The archive as `ys007 serve` keeps it: what the page's poll reads while and
// after a run goes.

#include "host/web/web_archive.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

// The page waits for the run it pressed by the number Press gives and shows
// its message once the state holds that run. A state that showed the run
// while it still went would show a run that has not ended.
TEST(WebArchiveTest, TheStateShowsANewRunOnlyOnceTheRunHasEnded) {
  TempDir dir;
  const std::string url = "sqlite:" + dir.File("ledger.db").string();
  std::ostringstream out, err;
  const std::vector<std::string> demo = {"demo", "--db", url, "--module", YS007_MODULE};
  ASSERT_EQ(RunCommandLine(demo, out, err), kExitSucceeded) << err.str();

  WindowRunOptions options;
  options.db = url;
  options.company = "01";
  options.module = YS007_MODULE;
  std::ostringstream log;
  std::unique_ptr<WebArchive> archive = WebArchive::Open(options, DatabaseOptions{}, log);
  ASSERT_NE(archive, nullptr) << log.str();
  ASSERT_EQ(archive->OpenWindow("s"), WebArchive::Answer::kDone) << log.str();

  // The first run moves the demo's rows; the later ones move nothing and end
  // at once, which is where a poll is likeliest to fall on the end of a run.
  for (int run = 1; run <= 100; ++run) {
    int sequence = 0;
    ASSERT_EQ(archive->Press("s", run % 2 == 0, &sequence), WebArchive::Answer::kDone);
    ASSERT_EQ(sequence, run) << "the number the page waits for";
    for (;;) {
      const nlohmann::json state = nlohmann::json::parse(archive->StateJson());
      if (!state.contains("last") || state["last"]["sequence"] != run) {
        ASSERT_TRUE(state["running"].get<bool>()) << "run " << run << " neither goes nor has ended";
        continue;
      }
      EXPECT_FALSE(state["running"].get<bool>()) << "run " << run << " shows as ended while it still goes";
      break;
    }
  }
  archive->WaitForRun();
  EXPECT_NE(log.str().find("ys007: company 01, run: committed, \"数据转储成功!\""), std::string::npos) << log.str();
}

}  // namespace
}  // namespace ys007
