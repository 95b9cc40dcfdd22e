// The archive as `ys007 serve` keeps it: what the page's poll reads while and
// after a run goes.

#include "host/web/web_archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/sql.h"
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

// A reload of the page during a long run waited for the whole run: the
// window's layout was read under the lock the run holds. The reads the page
// makes (the window, the state, the report) must answer while a run goes.
class WebArchiveReadsTest : public testing::DemoDatabaseTest {};

TEST_P(WebArchiveReadsTest, ReadsAnswerWhileARunWaitsForALock) {
  WindowRunOptions options;
  options.db = db_->Url();
  options.company = "01";
  options.module = YS007_MODULE;
  options.busy_timeout = "60000";
  std::ostringstream log;
  std::unique_ptr<WebArchive> archive = WebArchive::Open(options, DatabaseOptions{}, log);
  ASSERT_NE(archive, nullptr) << log.str();
  ASSERT_EQ(archive->OpenWindow("s"), WebArchive::Answer::kDone) << log.str();
  const std::optional<std::string> layout = archive->WindowJson("s");
  ASSERT_TRUE(layout.has_value());
  // A first run, so that there is a report to read.
  ASSERT_EQ(archive->Press("s", true), WebArchive::Answer::kDone);
  archive->WaitForRun();
  const std::string report = archive->ReportJson();
  ASSERT_FALSE(report.empty());

  // Another connection holds what the next run needs, until the reads are done.
  std::unique_ptr<Connection> other = db_->Connect();
  ASSERT_TRUE(other);
  testing::Exec(*other, db_->dialect() == SqlDialect::kSqlite ? "BEGIN IMMEDIATE" : "BEGIN; LOCK TABLE DYS002 IN EXCLUSIVE MODE");
  ASSERT_EQ(archive->Press("s", true), WebArchive::Answer::kDone);
  // The run's thread takes the window's lock first thing, and then waits for the database.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::future<bool> reads = std::async(std::launch::async, [&] {
    return archive->WindowJson("s") == layout && archive->ReportJson() == report &&
           nlohmann::json::parse(archive->StateJson())["running"].get<bool>() &&
           archive->OpenWindow("s") == WebArchive::Answer::kRunGoing;
  });
  const bool answered = reads.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  testing::Exec(*other, "ROLLBACK");
  archive->WaitForRun();
  ASSERT_TRUE(answered) << "a read waited for the run";
  EXPECT_TRUE(reads.get()) << "a read during the run answered something else than before it";
  EXPECT_EQ(nlohmann::json::parse(archive->StateJson())["last"]["sequence"], 2) << log.str();
}

INSTANTIATE_TEST_SUITE_P(Engines, WebArchiveReadsTest, ::testing::ValuesIn(testing::TestEngines()), testing::TestEngineName());

}  // namespace
}  // namespace ys007
