// The archive as `ys007 serve` keeps it: what the page's poll reads while and
// after a run goes, what the page shows before a press, the help it opens,
// and the presses it refuses once the window is closed.

#include "host/web/web_archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/command_line.h"
#include "host/web/kept_back_words.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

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
  Result<std::unique_ptr<WebArchive>> opened = WebArchive::Open(options, DatabaseOptions{}, log);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  std::unique_ptr<WebArchive> archive = std::move(opened).value();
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

using testing::Engine;

// A demo database on either engine and the web archive of its company 01.
class WebArchiveOnEngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    auto created = testing::TestDatabase::Create(GetParam());
    ASSERT_TRUE(created.ok()) << created.status().message();
    database_ = std::move(created).value();
    std::ostringstream out, err;
    const std::vector<std::string> demo = {"demo", "--db", database_->url(), "--module", YS007_MODULE};
    ASSERT_EQ(RunCommandLine(demo, out, err), kExitSucceeded) << err.str();
    auto db = database_->Connect();
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db).value();
  }

  // The web archive on `url` (the test database's unless given).
  std::unique_ptr<WebArchive> Open(std::string url = {}) {
    WindowRunOptions options;
    options.db = url.empty() ? database_->url() : url;
    options.company = "01";
    options.module = YS007_MODULE;
    Result<std::unique_ptr<WebArchive>> opened = WebArchive::Open(options, DatabaseOptions{}, log_);
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    return opened.ok() ? std::move(opened).value() : nullptr;
  }

  // The last run of the state, once no run goes.
  nlohmann::json LastRun(WebArchive& archive) {
    archive.WaitForRun();
    return nlohmann::json::parse(archive.StateJson())["last"];
  }

  std::unique_ptr<testing::TestDatabase> database_;
  std::unique_ptr<Connection> db_;
  std::ostringstream log_;
};

// The page showed neither the period a run would use nor the database, and
// named the tables by their codes alone; the group box lay over the buttons.
TEST_P(WebArchiveOnEngineTest, TheWindowTellsWhatARunWouldUseAndWhatEachTableHolds) {
  // The password, were the URL to carry one, is never shown; the test server takes none and ignores it.
  const bool postgresql = GetParam() == Engine::kPostgresql;
  const std::string url = database_->url() + (postgresql ? "&password=never-shown-7f3a" : "");
  testing::Exec(*db_, "UPDATE dzz001 SET cdqkjn = '2031', cdqkjy = '07' WHERE cgsh = '01'");
  std::unique_ptr<WebArchive> archive = Open(url);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(archive->OpenWindow("s"), WebArchive::Answer::kDone) << log_.str();
  const std::optional<std::string> text = archive->WindowJson("s");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("never-shown"), std::string::npos) << *text;
  const nlohmann::json window = nlohmann::json::parse(*text);

  const nlohmann::json& context = window["context"];
  EXPECT_EQ(context["company"], "01");
  EXPECT_EQ(context["database"], postgresql ? database_->url() : url);
  EXPECT_EQ(context["ledger"], "read");
  EXPECT_EQ(context["year"], "2031");
  EXPECT_EQ(context["month"], "07");
  EXPECT_EQ(context["year_valid"], true);

  // Every pair of the window, each live table with what it holds in both languages.
  std::map<std::string, std::string> pairs;
  for (const nlohmann::json& t : window["tables"]) {
    pairs[t["live"]] = t["history"];
    for (const char* language : {"en", "zh"}) {
      EXPECT_FALSE(t["labels"].value(language, "").empty()) << t["live"] << " has no label in " << language;
    }
    if (t["live"] == "DYS017") {
      EXPECT_EQ(t["labels"]["zh"], "贴现票据");
    }
  }
  EXPECT_EQ(pairs.size(), 15u);
  EXPECT_EQ(pairs["DYS013"], "DYS013LS");
  EXPECT_EQ(pairs["DYS002"], "DYS002ls");

  // The buttons are brought to top; the group box, declared after them, is not.
  std::map<std::string, bool> on_top;
  for (const nlohmann::json& c : window["controls"]) on_top[c["name"]] = c["bring_to_top"];
  EXPECT_EQ(on_top, (std::map<std::string, bool>{{"cb_1", true}, {"cb_2", true}, {"gb_1", false}}));

  // A company without its row, and one whose year is no year, say so.
  // The context is the one of the window's opening: a window opened again reads it anew.
  const auto reopened = [&] {
    EXPECT_EQ(archive->PressExit("s"), WebArchive::Answer::kDone) << log_.str();
    EXPECT_EQ(archive->OpenWindow("s"), WebArchive::Answer::kDone) << log_.str();
    return nlohmann::json::parse(archive->WindowJson("s").value_or("{}"))["context"];
  };
  testing::Exec(*db_, "UPDATE dzz001 SET cdqkjn = '25' WHERE cgsh = '01'");
  nlohmann::json changed = reopened();
  EXPECT_EQ(changed["year"], "25");
  EXPECT_EQ(changed["year_valid"], false);
  testing::Exec(*db_, "DELETE FROM dzz001 WHERE cgsh = '01'");
  changed = reopened();
  EXPECT_EQ(changed["ledger"], "no_row");
}

// The page's preview button, and a press sent by hand, still started a run
// after the window had been closed.
TEST_P(WebArchiveOnEngineTest, NothingStartsOnceTheWindowIsClosed) {
  std::unique_ptr<WebArchive> archive = Open();
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(archive->OpenWindow("s"), WebArchive::Answer::kDone) << log_.str();
  const std::int64_t live = testing::Scalar(*db_, "SELECT count(*) FROM DYS002");
  ASSERT_EQ(archive->PressExit("s"), WebArchive::Answer::kDone) << log_.str();
  for (const bool preview : {false, true}) {
    int sequence = 0;
    EXPECT_EQ(archive->Press("s", preview, &sequence), WebArchive::Answer::kNoWindow) << "preview " << preview;
  }
  std::map<std::string, std::string> help;
  EXPECT_EQ(archive->Help("s", help), WebArchive::Answer::kNoWindow);
  archive->WaitForRun();
  EXPECT_FALSE(nlohmann::json::parse(archive->StateJson()).contains("last")) << "a run was made";
  EXPECT_EQ(testing::Scalar(*db_, "SELECT count(*) FROM DYS002"), live);
  EXPECT_EQ(log_.str().find(", run: "), std::string::npos) << log_.str();
}

// The kept-back reasons showed in English on a Chinese page. Every reason the
// demo's rows are kept back for, made by the run itself, has its Chinese form.
TEST_P(WebArchiveOnEngineTest, EveryKeptBackReasonHasItsChineseForm) {
  std::unique_ptr<WebArchive> archive = Open();
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(archive->OpenWindow("s"), WebArchive::Answer::kDone) << log_.str();
  ASSERT_EQ(archive->Press("s", true), WebArchive::Answer::kDone);
  const nlohmann::json kept = LastRun(*archive)["runs"][0]["kept_back"];
  // PostgreSQL keeps no date that does not read: only SQLite has the third form.
  ASSERT_EQ(kept.size(), GetParam() == Engine::kSqlite ? 3u : 2u) << kept.dump();
  for (const nlohmann::json& k : kept) {
    const std::string english = k["reason"], chinese = k["reason_zh"];
    for (const char* word : {"holds", "column", "takes", "bytes", "accounting period", "is not a"}) {
      EXPECT_EQ(chinese.find(word), std::string::npos) << chinese << " (from: " << english << ")";
    }
    EXPECT_NE(chinese.find(k["reason"].get<std::string>().substr(0, 4)), std::string::npos)
        << chinese << " keeps the column's name";
  }
}

// A preview must be the real run, rolled back, and must leave the next run
// real: previews and runs pressed in turn in one window on one connection
// change nothing until the real run, which commits and stands.
TEST_P(WebArchiveOnEngineTest, PreviewsChangeNothingAndTheRealRunBetweenThemCommits) {
  std::unique_ptr<WebArchive> archive = Open();
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(archive->OpenWindow("s"), WebArchive::Answer::kDone) << log_.str();
  const auto live = [this] { return testing::Scalar(*db_, "SELECT COUNT(*) FROM DYS002"); };
  const auto history = [this] { return testing::Scalar(*db_, "SELECT COUNT(*) FROM DYS002ls"); };
  const std::int64_t live_before = live(), history_before = history();

  ASSERT_EQ(archive->Press("s", true), WebArchive::Answer::kDone);
  const nlohmann::json preview = LastRun(*archive);
  EXPECT_FALSE(preview["runs"][0]["written"].get<bool>()) << preview.dump();
  EXPECT_EQ(live(), live_before) << "the preview changed the live table";
  EXPECT_EQ(history(), history_before);

  ASSERT_EQ(archive->Press("s", false), WebArchive::Answer::kDone);
  const nlohmann::json run = LastRun(*archive);
  EXPECT_TRUE(run["runs"][0]["written"].get<bool>()) << run.dump() << log_.str();
  const std::int64_t live_after = live();
  EXPECT_LT(live_after, live_before) << "the run after a preview did not commit";
  EXPECT_EQ(history() - history_before, live_before - live_after) << "every row moved is in the history table";

  // The demo's rows have moved; a preview now moves nothing and changes nothing.
  ASSERT_EQ(archive->Press("s", true), WebArchive::Answer::kDone);
  EXPECT_FALSE(LastRun(*archive)["runs"][0]["written"].get<bool>());
  EXPECT_EQ(live(), live_after);
}

INSTANTIATE_TEST_SUITE_P(Engines, WebArchiveOnEngineTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

// A reason put into Chinese lost or changed the values it named, or a reason
// of an unknown form lost its text.
TEST(KeptBackWordsTest, KeepsEveryValueOfTheReasonAndLeavesUnknownFormsAlone) {
  const struct {
    const char* english;
    const char* chinese;
  } cases[] = {
      {"ntxq holds 171, and DYS017LS has no column for it", "ntxq 的值为 171，而 DYS017LS 没有可存放它的列"},
      {"ckhmc holds 'a, and b', and DYS017LS has no column for it", "ckhmc 的值为 'a, and b'，而 DYS017LS 没有可存放它的列"},
      {"ntxl 123 takes 3 bytes as text, more than NTXL char(2) holds",
       "ntxl 123 作为文本占 3 字节，超过 NTXL char(2) 能存放的长度"},
      {"ntxl 125 takes 3 bytes as text, more than DYS017LS.NTXL character varying(2) holds",
       "ntxl 125 作为文本占 3 字节，超过 DYS017LS.NTXL character varying(2) 能存放的长度"},
      {"ntxl 125 takes 3 bytes as text, more than DYS017LS.NTXL char(2) holds (declared TEXT)",
       "ntxl 125 作为文本占 3 字节，超过 DYS017LS.NTXL char(2) 能存放的长度（声明为 TEXT）"},
      {"dczrq '2024-13-01 00:00:00' is not a date and time (expected YYYY-MM-DD[ HH:MM[:SS[.fraction]]]), so its "
       "accounting period is unknown",
       "dczrq '2024-13-01 00:00:00' 不是日期时间（应为 YYYY-MM-DD[ HH:MM[:SS[.fraction]]]），因此无法确定其会计期间"},
      {"drq 'x' is not a date (expected YYYY-MM-DD), so its accounting period is unknown",
       "drq 'x' 不是日期（应为 YYYY-MM-DD），因此无法确定其会计期间"},
      {"drq 12 is not a date and time, so its accounting period is unknown", "drq 12 不是日期时间，因此无法确定其会计期间"},
      {"drq year 2024, month 2, day 30 is not a date, so its accounting period is unknown",
       "drq year 2024, month 2, day 30 is not a date，因此无法确定其会计期间"},
      {"a reason of another form", "a reason of another form"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeptBackReasonInChinese(c.english), c.chinese) << c.english;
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
  Result<std::unique_ptr<WebArchive>> opened = WebArchive::Open(options, DatabaseOptions{}, log);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  std::unique_ptr<WebArchive> archive = std::move(opened).value();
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
