// `ys007 archive` as a tool: the preview (--dry-run), the report after every
// run and its JSON form, the runs of every company (--all-companies), and the
// ledgers a run refuses before it writes anything.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/table_digest.h"
#include "host/web/web_archive.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using testing::Engine;
using testing::ProgramEnd;
using testing::RunYs007;
using testing::TestDatabase;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ArchiveCommandTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    auto created = TestDatabase::Create(GetParam());
    ASSERT_TRUE(created.ok()) << created.status().message();
    database_ = std::move(created).value();
    ProgramEnd demo = RunYs007({"demo", "--db", url()}, dir_);
    ASSERT_EQ(demo.exit_status, 0) << demo.err;
    auto db = database_->Connect();
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(db).value();
  }

  const std::string& url() const { return database_->url(); }

  // Runs `ys007 archive` with `arguments` and its report as JSON in a file.
  ProgramEnd Archive(std::vector<std::string> arguments, nlohmann::json& report) {
    const std::string json = dir_.File("report" + std::to_string(++runs_) + ".json").string();
    arguments.insert(arguments.begin(), {"archive", "--db", url()});
    arguments.insert(arguments.end(), {"--json", json});
    ProgramEnd end = RunYs007(arguments, dir_);
    report = nlohmann::json::parse(Slurp(json), nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << "no JSON report in " << json << ": " << end.err;
    return end;
  }

  std::int64_t Count(const std::string& table, const std::string& company) {
    return testing::Scalar(*db_, "SELECT count(*) FROM " + table + " WHERE CGSH = '" + company + "'");
  }

  // The rows of every pair's tables, per table, for the company.
  std::map<std::string, std::int64_t> Counts(const nlohmann::json& run) {
    std::map<std::string, std::int64_t> counts;
    for (const nlohmann::json& pair : run["pairs"]) {
      for (const char* side : {"live", "history"}) {
        const std::string table = pair[side].get<std::string>();
        counts[table] = Count(table, run["company"].get<std::string>());
      }
    }
    return counts;
  }

  // Everything the database holds that a run could change: the SQLite file
  // byte for byte, or every PostgreSQL table's rows.
  std::string State() {
    if (GetParam() == Engine::kSqlite) return Slurp(url().substr(std::string("sqlite:").size()));
    std::string state;
    for (const std::string& table :
         testing::Column(*db_, "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename")) {
      Result<bench::TableDigest> digest = bench::DigestTable(*db_, table, {});
      EXPECT_TRUE(digest.ok()) << digest.status().message();
      if (!digest.ok()) continue;
      state += table + " " + std::to_string(digest->rows) + " " + std::to_string(digest->sum) + " " +
               std::to_string(digest->exclusive_or) + "\n";
    }
    return state;
  }

  TempDir dir_;
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<Connection> db_;
  int runs_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveCommandTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

// The counts of each pair as the report gives them: live table -> {deleted, inserted}.
std::map<std::string, std::pair<std::int64_t, std::int64_t>> Moved(const nlohmann::json& run) {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> moved;
  for (const nlohmann::json& pair : run["pairs"]) {
    moved[pair["live"].get<std::string>()] = {pair["deleted"].get<std::int64_t>(),
                                              pair["inserted"].get<std::int64_t>()};
  }
  return moved;
}

TEST_P(ArchiveCommandTest, PreviewChangesNothingAndCountsWhatTheRunThenMoves) {
  struct Case {
    const char* name;
    const char* trigger_table;  // refuses the company's inserts when set
    int status;
    const char* would_show;
  } cases[] = {
      // The failing run first: it leaves the rows for the other to move.
      {"a run that would fail", "DYS020ls", 1, "a real run would show \"数据转储失败!\""},
      {"a run that would commit", nullptr, 0, "a real run would show \"数据转储成功!\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.trigger_table) {
      testing::Exec(*db_, testing::RefusingTrigger(GetParam(), "refuse_history", "INSERT", c.trigger_table,
                                                   "NEW.CGSH = '01'", "the history is closed"));
    }
    const std::string before = State();
    nlohmann::json preview;
    ProgramEnd previewed = Archive({"--company", "01", "--dry-run"}, preview);
    EXPECT_EQ(previewed.exit_status, c.status) << previewed.err;
    EXPECT_NE(previewed.out.find("提示信息: preview, rolled back, nothing was changed; " + std::string(c.would_show)),
              std::string::npos)
        << previewed.out;
    EXPECT_EQ(previewed.out.find("提示信息: 数据转储"), std::string::npos) << "the preview claimed an outcome";
    EXPECT_NE(previewed.out.find("rolled back, nothing was changed (exit status"), std::string::npos) << previewed.out;
    EXPECT_TRUE(preview["preview"].get<bool>());
    EXPECT_EQ(State(), before) << "the preview changed the database";

    // The real run moves what the preview counted, and the tables say so.
    nlohmann::json real;
    const std::map<std::string, std::int64_t> counts_before = Counts(preview["runs"][0]);
    ProgramEnd ran = Archive({"--company", "01"}, real);
    EXPECT_EQ(ran.exit_status, c.status) << ran.err;
    EXPECT_EQ(Moved(real["runs"][0]), Moved(preview["runs"][0]));
    if (c.status == 0) {
      EXPECT_NE(State(), before);
      const std::map<std::string, std::int64_t> counts_after = Counts(real["runs"][0]);
      for (const nlohmann::json& pair : real["runs"][0]["pairs"]) {
        const std::string live = pair["live"], history = pair["history"];
        EXPECT_EQ(counts_before.at(live) - counts_after.at(live), pair["deleted"].get<std::int64_t>()) << live;
        EXPECT_EQ(counts_after.at(history) - counts_before.at(history), pair["inserted"].get<std::int64_t>())
            << history;
      }
    } else {
      EXPECT_EQ(State(), before);
      testing::Exec(*db_, testing::DropTrigger(GetParam(), "refuse_history", c.trigger_table));
    }
  }
}

TEST_P(ArchiveCommandTest, ReportCountsWhatMovedAndWhatWasKeptBack) {
  nlohmann::json report;
  const std::map<std::string, std::int64_t> before = [&] {
    nlohmann::json preview;
    Archive({"--company", "01", "--dry-run", "--quiet"}, preview);
    return Counts(preview["runs"][0]);
  }();
  ProgramEnd ran = Archive({"--company", "01"}, report);
  ASSERT_EQ(ran.exit_status, 0) << ran.err;
  EXPECT_EQ(report["command"], "archive");
  EXPECT_EQ(report["exit_status"], 0);
  const nlohmann::json& run = report["runs"][0];
  EXPECT_EQ(run["company"], "01");
  EXPECT_EQ(run["outcome"], "committed");
  EXPECT_EQ(run["message"], "数据转储成功!");
  // Twelve pairs, as many rows each as the tables lost and gained.
  ASSERT_EQ(run["pairs"].size(), 12u);
  std::int64_t moved = 0;
  for (const nlohmann::json& pair : run["pairs"]) {
    const std::string live = pair["live"], history = pair["history"];
    EXPECT_EQ(before.at(live) - Count(live, "01"), pair["deleted"].get<std::int64_t>()) << live;
    EXPECT_EQ(Count(history, "01") - before.at(history), pair["inserted"].get<std::int64_t>()) << history;
    moved += pair["deleted"].get<std::int64_t>();
    // The readable table has the same line.
    EXPECT_NE(ran.out.find(live), std::string::npos) << live;
  }
  EXPECT_EQ(moved, 93);
  // The demo's two DYS017 rows whose copy would lose a value, and on SQLite,
  // which stores what PostgreSQL refuses, a DYS018 row whose date is none.
  const std::size_t kept_back = GetParam() == Engine::kSqlite ? 3 : 2;
  ASSERT_EQ(run["kept_back"].size(), kept_back);
  EXPECT_EQ(run["kept_back"][0]["table"], "DYS017");
  EXPECT_NE(run["kept_back"][0]["reason"].get<std::string>().find("DYS017LS has no column"), std::string::npos);
  EXPECT_EQ(run["kept_back"][kept_back - 1]["table"], kept_back == 3 ? "DYS018" : "DYS017");
  EXPECT_NE(ran.out.find("kept back: " + std::to_string(kept_back) + " rows"), std::string::npos) << ran.out;
  // Every step is timed, and the whole run takes at least as long as its steps.
  ASSERT_EQ(run["steps"].size(), 9u);
  double steps = 0;
  for (const nlohmann::json& step : run["steps"]) steps += step["seconds"].get<double>();
  EXPECT_LE(steps, run["seconds"].get<double>());
  EXPECT_NE(ran.out.find("outcome: committed (exit status 0)"), std::string::npos) << ran.out;
}

// A pair whose insertions the database refused mid-way shows both counts,
// though the run cannot commit with them apart.
TEST_P(ArchiveCommandTest, ReportShowsBothCountsOfAPairThatFailedHalfway) {
  testing::Exec(*db_, testing::RefusingTrigger(GetParam(), "refuse_late", "INSERT", "DYS020ls",
                                               "NEW.CGSH = '01' AND NEW.CKHDM = 'KH01004'", "refused"));
  const std::string before = State();
  nlohmann::json report;
  ProgramEnd ran = Archive({"--company", "01"}, report);
  EXPECT_EQ(ran.exit_status, 1) << ran.err;
  EXPECT_EQ(State(), before);
  const nlohmann::json& run = report["runs"][0];
  EXPECT_EQ(run["outcome"], "rolled back");
  const auto dys020 = Moved(run).at("DYS020");
  EXPECT_EQ(dys020.first, 12);
  EXPECT_LT(dys020.second, 12);
  EXPECT_NE(ran.out.find("counts differ"), std::string::npos) << ran.out;
}

// Regression: --quiet once hid the errors too, so a failed run said only
// "数据转储失败!" and not why.
TEST_P(ArchiveCommandTest, QuietFailureStillSaysWhy) {
  testing::Exec(*db_, testing::RefusingTrigger(GetParam(), "refuse_late", "INSERT", "DYS020ls",
                                               "NEW.CGSH = '01' AND NEW.CKHDM = 'KH01004'", "refused"));
  ProgramEnd ran = RunYs007({"archive", "--db", url(), "--company", "01", "--quiet"}, dir_);
  EXPECT_EQ(ran.exit_status, 1) << ran.err;
  EXPECT_EQ(ran.out, "提示信息: 数据转储失败!\n");
  EXPECT_NE(ran.err.find("refused"), std::string::npos) << ran.err;
}

// Regression: --quiet hid the rows kept back too, so a scheduled quiet run
// that left rows in the live tables said only "数据转储成功!".
TEST_P(ArchiveCommandTest, QuietRunStillNamesTheRowsKeptBack) {
  ProgramEnd ran = RunYs007({"archive", "--db", url(), "--company", "01", "--quiet"}, dir_);
  EXPECT_EQ(ran.exit_status, 0) << ran.err;
  EXPECT_EQ(ran.out, "提示信息: 数据转储成功!\n");
  // The demo's rows kept back (on SQLite also a DYS018 row whose date is
  // none), one line each, and no other notice.
  std::istringstream lines(ran.err);
  std::size_t kept_back = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("ys007: kept back in DYS01", 0), 0u) << line;
    ++kept_back;
  }
  EXPECT_EQ(kept_back, GetParam() == Engine::kSqlite ? 3u : 2u) << ran.err;
}

// The rows kept back, which the host learns of apart from the transaction's
// failures, must not be shown out of the order in which they came: a failed
// save of DYS017 comes after the rows its walk kept back and before DYS018's.
TEST_P(ArchiveCommandTest, QuietRunShowsRowsKeptBackAndFailuresInTheirOrder) {
  testing::Exec(*db_, testing::RefusingTrigger(GetParam(), "refuse_notes", "DELETE", "DYS017", "OLD.CGSH = '01'",
                                               "notes are being audited"));
  ProgramEnd ran = RunYs007({"archive", "--db", url(), "--company", "01", "--quiet"}, dir_);
  EXPECT_EQ(ran.exit_status, 1) << ran.err;
  std::vector<std::string> shown;
  std::istringstream lines(ran.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ys007: kept back in ", 0) == 0) {
      shown.push_back(line.substr(20, 6));
    } else if (line.find("notes are being audited") != std::string::npos) {
      shown.push_back("refused");
    } else {
      ADD_FAILURE() << "a line a quiet run does not show: " << line;
    }
  }
  std::vector<std::string> expected = {"DYS017", "DYS017", "refused"};
  if (GetParam() == Engine::kSqlite) expected.push_back("DYS018");  // its row whose date is none
  EXPECT_EQ(shown, expected) << ran.err;
}

// Regression: with --quiet --all-companies each company's outcome line came
// without its company, so that a log could not tell whose run failed.
TEST_P(ArchiveCommandTest, QuietRunOfEveryCompanyNamesEachOutcome) {
  testing::Exec(*db_, testing::RefusingTrigger(GetParam(), "refuse_02", "DELETE", "DYS002", "OLD.CGSH = '02'",
                                               "company 02 is being audited"));
  ProgramEnd ran = RunYs007({"archive", "--db", url(), "--all-companies", "--quiet"}, dir_);
  EXPECT_EQ(ran.exit_status, 1) << ran.err;
  EXPECT_EQ(ran.out.substr(0, ran.out.find("summary of 2 companies")),
            "company 01: 提示信息: 数据转储成功!\ncompany 02: 提示信息: 数据转储失败!\n")
      << ran.out;
}

TEST_P(ArchiveCommandTest, JsonOnStandardOutputIsTheDocumentAlone) {
  ProgramEnd ran = RunYs007({"archive", "--db", url(), "--company", "01", "--json", "-"}, dir_);
  EXPECT_EQ(ran.exit_status, 0) << ran.err;
  nlohmann::json report = nlohmann::json::parse(ran.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << ran.out;
  EXPECT_EQ(report["runs"][0]["outcome"], "committed");
  // What the host shows otherwise went to standard error.
  EXPECT_NE(ran.err.find("提示信息: 数据转储成功!"), std::string::npos) << ran.err;

  const std::string before = State();
  ProgramEnd unwritable = RunYs007(
      {"archive", "--db", url(), "--company", "01", "--json", dir_.File("no/such/folder.json").string()}, dir_);
  EXPECT_EQ(unwritable.exit_status, 2);
  EXPECT_NE(unwritable.err.find("cannot write the report to"), std::string::npos) << unwritable.err;
  EXPECT_EQ(State(), before) << "a run went ahead without its report";
}

TEST_P(ArchiveCommandTest, AllCompaniesRunsEachInItsOwnTransaction) {
  // Company 02's balances cannot leave DYS002; company 01's run must not suffer for it.
  testing::Exec(*db_, testing::RefusingTrigger(GetParam(), "refuse_02", "DELETE", "DYS002", "OLD.CGSH = '02'",
                                               "company 02 is being audited"));
  const std::int64_t history_01 = Count("DYS002ls", "01"), history_02 = Count("DYS002ls", "02");
  nlohmann::json report;
  ProgramEnd ran = Archive({"--all-companies"}, report);
  EXPECT_EQ(ran.exit_status, 1) << ran.err;
  EXPECT_EQ(Count("DYS002ls", "01"), history_01 + 17);
  EXPECT_EQ(Count("DYS002ls", "02"), history_02);
  EXPECT_NE(ran.err.find("company 02 is being audited"), std::string::npos) << ran.err;

  ASSERT_EQ(report["runs"].size(), 2u);
  EXPECT_EQ(report["exit_status"], 1);
  EXPECT_EQ(report["runs"][0]["company"], "01");
  EXPECT_EQ(report["runs"][0]["outcome"], "committed");
  EXPECT_EQ(report["runs"][1]["company"], "02");
  EXPECT_EQ(report["runs"][1]["outcome"], "rolled back");
  EXPECT_NE(ran.out.find("summary of 2 companies:"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("1 of 2 companies' runs failed"), std::string::npos) << ran.out;

  testing::Exec(*db_, testing::DropTrigger(GetParam(), "refuse_02", "DYS002"));
  ProgramEnd again = Archive({"--all-companies"}, report);
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(Count("DYS002ls", "02"), history_02 + 16);
  EXPECT_NE(again.out.find("every company's run succeeded"), std::string::npos) << again.out;

  ProgramEnd both = RunYs007({"archive", "--db", url(), "--company", "01", "--all-companies"}, dir_);
  EXPECT_EQ(both.exit_status, 2);
}

// The rows of the pairs' live tables that a report says left them.
std::int64_t TotalDeleted(const nlohmann::json& run) {
  std::int64_t deleted = 0;
  for (const nlohmann::json& pair : run["pairs"]) deleted += pair["deleted"].get<std::int64_t>();
  return deleted;
}

// Regression: after a rollback the server's log line said "330080 rows moved
// from the live tables", the console and the page headed the counts of
// tables that were never written as deleted and inserted, the page showed a
// history table that was never saved as a raw null, and the summary gave the
// counts as if they had moved.
TEST_P(ArchiveCommandTest, EveryReportOfARolledBackRunSaysNothingWasWritten) {
  struct Case {
    const char* name;
    const char* event;  // the statement a trigger refuses for company 01, none for a run that commits
    const char* table;
    bool history_saved;  // whether every pair's history side was saved
  } cases[] = {
      {"an INSERT into DYS020ls refused", "INSERT", "DYS020ls", true},
      {"a DELETE from DYS002 refused, so DYS002ls is never saved", "DELETE", "DYS002", false},
      {"a run that commits", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool written = c.event == nullptr;
    if (!written) {
      const std::string row = std::string(c.event) == "INSERT" ? "NEW" : "OLD";
      testing::Exec(*db_, testing::RefusingTrigger(GetParam(), "refuse_01", c.event, c.table, row + ".CGSH = '01'",
                                                   "refused by the test"));
    }
    const std::int64_t live_before = Count("DYS002", "01");

    // The server's log line and the page's report data, of a run pressed in the window.
    WindowRunOptions options;
    options.db = url();
    options.company = "01";
    options.module = YS007_MODULE;
    std::ostringstream log;
    nlohmann::json page;
    {
      Result<std::unique_ptr<WebArchive>> opened = WebArchive::Open(options, DatabaseOptions{}, log);
      ASSERT_TRUE(opened.ok()) << opened.status().message();
      std::unique_ptr<WebArchive> archive = std::move(opened).value();
      ASSERT_EQ(archive->OpenWindow("s"), WebArchive::Answer::kDone) << log.str();
      ASSERT_EQ(archive->Press("s", false), WebArchive::Answer::kDone);
      archive->WaitForRun();
      page = nlohmann::json::parse(archive->StateJson())["last"]["runs"][0];
    }
    EXPECT_EQ(page["written"], written) << page.dump();
    const std::string moved = std::to_string(TotalDeleted(page)) + " rows";
    if (written) {
      EXPECT_NE(log.str().find(", " + moved + " moved from the live tables\n"), std::string::npos) << log.str();
    } else {
      EXPECT_GT(TotalDeleted(page), 0) << "a run that rolled back before it saved shows nothing to name";
      EXPECT_NE(log.str().find("run: rolled back, \"数据转储失败!\", nothing was written; " + moved +
                               " would have moved\n"),
                std::string::npos)
          << log.str();
      EXPECT_EQ(log.str().find("moved from the live tables"), std::string::npos) << log.str();
    }

    // The console's report and summary and the JSON report, of a run of every company.
    nlohmann::json report;
    ProgramEnd ran = Archive({"--all-companies"}, report);
    EXPECT_EQ(ran.exit_status, written ? 0 : 1) << ran.err;
    const nlohmann::json& run = report["runs"][0];
    EXPECT_EQ(run["written"], written);
    EXPECT_EQ(report["runs"][1]["written"], true) << "company 02's run commits";
    bool history_saved = true;
    for (const nlohmann::json& pair : run["pairs"]) history_saved = history_saved && !pair["history"].is_null();
    EXPECT_EQ(history_saved, c.history_saved) << run["pairs"].dump();
    const std::size_t from = ran.out.find("report of company 01"), to = ran.out.find("report of company 02");
    ASSERT_NE(from, std::string::npos) << ran.out;
    const std::string block = ran.out.substr(from, to - from);
    const std::int64_t deleted = TotalDeleted(run);
    if (written) {
      EXPECT_EQ(block.rfind("report of company 01:\n", 0), 0u) << block;
      EXPECT_EQ(block.find("would delete"), std::string::npos) << block;
      EXPECT_NE(block.find("outcome: committed (exit status 0)"), std::string::npos) << block;
    } else {
      EXPECT_EQ(Count("DYS002", "01"), live_before) << "the rolled-back runs changed company 01's rows";
      EXPECT_EQ(block.rfind("report of company 01 (nothing was written):\n", 0), 0u) << block;
      EXPECT_NE(block.find("would delete"), std::string::npos) << block;
      EXPECT_NE(block.find("would insert"), std::string::npos) << block;
      EXPECT_NE(block.find("outcome: rolled back; nothing was written; " + std::to_string(deleted) +
                           " rows would have moved (exit status 1)"),
                std::string::npos)
          << block;
      EXPECT_EQ(block.find("(not saved)") != std::string::npos, !c.history_saved) << block;
    }
    // The summary's line of company 01: its counts in parentheses when nothing was written.
    const std::size_t summary = ran.out.find("\n  01 ", ran.out.find("summary of 2 companies"));
    ASSERT_NE(summary, std::string::npos) << ran.out;
    const std::string line = ran.out.substr(summary + 1, ran.out.find('\n', summary + 1) - summary - 1);
    const std::string count = written ? " " + std::to_string(deleted) + " " : "(" + std::to_string(deleted) + ")";
    EXPECT_NE(line.find(count), std::string::npos) << line;
    EXPECT_EQ(ran.out.find("(n): what would have moved") != std::string::npos, !written) << ran.out;

    if (!written) testing::Exec(*db_, testing::DropTrigger(GetParam(), "refuse_01", c.table));
  }
}

// Regression: --all-companies --json PATH left PATH empty, its old report
// truncated, when the command stopped before the first run (a database that
// cannot be opened, an empty dzz001), and a report that could not be written
// after the runs committed exited 0.
TEST_P(ArchiveCommandTest, TheJsonReportIsWrittenWholeHoweverTheCommandEnds) {
  const std::string missing = GetParam() == Engine::kSqlite ? "sqlite:" + dir_.File("missing.sqlite").string()
                                                            : url() + "_missing";  // dbname=... of no database
  struct Case {
    const char* name;
    std::string db;
    const char* before;  // SQL run first, or none
    const char* json;    // --json's path, or none for a file of the test's folder
    std::vector<std::string> scope;
    int status;
    std::size_t runs;     // in the report
    const char* outcome;  // of its first run
  };
  const std::vector<std::string> one = {"--company", "01"}, every = {"--all-companies"};
  const std::vector<Case> cases = {
      {"a database that cannot be opened, one company", missing, nullptr, nullptr, one, 2, 1, "could not start"},
      {"a database that cannot be opened, every company", missing, nullptr, nullptr, every, 2, 0, nullptr},
      {"an unwritable report after the commit, one company", url(), nullptr, "/dev/full", one, 4, 0, nullptr},
      {"an unwritable report after the commit, every company", url(), nullptr, "/dev/full", every, 4, 0, nullptr},
      {"an empty dzz001, one company", url(), "DELETE FROM dzz001", nullptr, one, 1, 1, "rolled back"},
      {"an empty dzz001, every company", url(), nullptr, nullptr, every, 1, 0, nullptr},
  };
  const std::filesystem::path folder = dir_.File("reports");
  std::filesystem::create_directory(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) testing::Exec(*db_, c.before);
    const std::string path = c.json ? c.json : (folder / "report.json").string();
    if (!c.json) std::ofstream(path) << "{\"the old report\": true}\n";
    const std::int64_t history_before = Count("DYS002ls", "01") + Count("DYS002ls", "02");
    std::vector<std::string> arguments = {"archive", "--db", c.db, "--quiet", "--json", path};
    arguments.insert(arguments.end(), c.scope.begin(), c.scope.end());
    ProgramEnd ran = RunYs007(arguments, dir_);
    EXPECT_EQ(ran.exit_status, c.status) << ran.err;
    if (c.json) {
      // The archive stands, and the error says so rather than suggest a rollback.
      EXPECT_GT(Count("DYS002ls", "01") + Count("DYS002ls", "02"), history_before);
      EXPECT_NE(ran.err.find("writing the report to /dev/full failed"), std::string::npos) << ran.err;
      EXPECT_NE(ran.err.find("the archive committed and stands"), std::string::npos) << ran.err;
      continue;
    }
    const nlohmann::json report = nlohmann::json::parse(Slurp(path), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << "not a JSON report: '" << Slurp(path) << "'";
    EXPECT_EQ(report["exit_status"], c.status) << report.dump();
    ASSERT_EQ(report["runs"].size(), c.runs) << report.dump();
    if (c.outcome) {
      EXPECT_EQ(report["runs"][0]["outcome"], c.outcome) << report.dump();
    }
    // Nothing but the report is left in its folder.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"report.json"});
  }
}

// Regression: a current year that is no year ('', '25', '2025.0' from a REAL
// column) passed the check and made the run move the current year's rows,
// since every year differs from a year that is none.
TEST_P(ArchiveCommandTest, APeriodThatIsNoPeriodFailsTheRunBeforeItWritesAnything) {
  const bool sqlite = GetParam() == Engine::kSqlite;
  // Wide enough on PostgreSQL to hold what another tool may have written.
  if (!sqlite) testing::Exec(*db_, "ALTER TABLE dzz001 ALTER COLUMN cdqkjn TYPE VARCHAR(8)");
  struct Case {
    const char* name;
    std::string setting;  // SQL that sets company 01's period
    const char* command;
    const char* shown;  // the line that says what is wrong, or nullptr for a run that succeeds
  };
  std::vector<Case> cases = {
      {"an empty year", "UPDATE dzz001 SET cdqkjn = '' WHERE cgsh = '01'", "archive",
       "company '01': dzz001.cdqkjn holds '', which is not a year of four digits"},
      {"a year of two digits", "UPDATE dzz001 SET cdqkjn = '26' WHERE cgsh = '01'", "archive",
       "dzz001.cdqkjn holds '26', which is not"},
      {"a year with a letter", "UPDATE dzz001 SET cdqkjn = '2O26' WHERE cgsh = '01'", "archive",
       "dzz001.cdqkjn holds '2O26', which is not"},
      {"a year with a fraction", "UPDATE dzz001 SET cdqkjn = '2026.0' WHERE cgsh = '01'", "vouchers",
       "dzz001.cdqkjn holds '2026.0', which is not"},
      {"a month of 13", "UPDATE dzz001 SET cdqkjy = '13' WHERE cgsh = '01'", "vouchers",
       "company '01': dzz001.cdqkjy holds '13', which is not a month from 1 to 12"},
      {"a month of 0", "UPDATE dzz001 SET cdqkjy = '0' WHERE cgsh = '01'", "vouchers",
       "dzz001.cdqkjy holds '0', which is not"},
      {"a month the archive does not read", "UPDATE dzz001 SET cdqkjy = '13' WHERE cgsh = '01'", "archive", nullptr},
      {"a year with a trailing blank", "UPDATE dzz001 SET cdqkjn = '2026 ' WHERE cgsh = '01'", "archive", nullptr},
      {"a month of one digit", "UPDATE dzz001 SET cdqkjy = '5' WHERE cgsh = '01'", "vouchers", nullptr},
  };
  if (sqlite) {
    cases.push_back({"a year stored as a floating-point number",
                     "CREATE TABLE dzz001_ (cgsh VARCHAR(2) PRIMARY KEY, cdqkjn REAL, cdqkjy VARCHAR(2));"
                     "INSERT INTO dzz001_ SELECT * FROM dzz001; DROP TABLE dzz001;"
                     "ALTER TABLE dzz001_ RENAME TO dzz001;",
                     "archive", "dzz001.cdqkjn holds '2026.0', which is not a year of four digits"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Exec(*db_, c.setting);
    const std::int64_t current_year_balances =
        testing::Scalar(*db_, "SELECT count(*) FROM DYS002 WHERE CGSH = '01' AND CKJN = '2026'");
    const std::string before = State();
    ProgramEnd ran = RunYs007({c.command, "--db", url(), "--company", "01"}, dir_);
    ProgramEnd checked = RunYs007({"check", "--db", url(), "--company", "01"}, dir_);
    if (c.shown != nullptr) {
      EXPECT_EQ(ran.exit_status, 1) << ran.err;
      EXPECT_NE(ran.out.find("提示信息: 数据转储失败!"), std::string::npos) << ran.out;
      EXPECT_NE(ran.err.find(c.shown), std::string::npos) << ran.err;
      EXPECT_EQ(State(), before) << "the run changed the database";
      EXPECT_EQ(checked.exit_status, 1) << checked.out;
      EXPECT_NE(checked.out.find(c.shown), std::string::npos) << checked.out;
    } else {
      EXPECT_EQ(ran.exit_status, 0) << ran.err;
      EXPECT_EQ(testing::Scalar(*db_, "SELECT count(*) FROM DYS002 WHERE CGSH = '01' AND CKJN = '2026'"),
                current_year_balances)
          << "a balance of the current year moved";
    }
    // The next case starts from the demo again.
    database_.reset();
    SetUp();
    if (!sqlite) testing::Exec(*db_, "ALTER TABLE dzz001 ALTER COLUMN cdqkjn TYPE VARCHAR(8)");
  }
}

// Regression: with DYS002.CKJN declared REAL on SQLite, `check` reported an
// error, yet the run went ahead and stored the current year's balance in
// history as '2025.0'. Each command stops for the errors among its own tables.
TEST_P(ArchiveCommandTest, ARunStopsWhereTheCheckFindsAnErrorAmongItsTables) {
  struct Case {
    const char* name;
    const char* change;
    const char* finding;
    int archive_status;
    int vouchers_status;
  } cases[] = {
      {"an archive history table without a column", "ALTER TABLE DYS005ls DROP COLUMN CKHMC", "DYS005ls.CKHMC is missing",
       1, 0},
      {"a voucher history table without a column", "ALTER TABLE DYS006ls DROP COLUMN CSHKJ", "DYS006ls.CSHKJ is missing", 0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Exec(*db_, c.change);
    for (const char* command : {"archive", "vouchers"}) {
      const int status = std::string(command) == "archive" ? c.archive_status : c.vouchers_status;
      if (status == 0) continue;
      const std::string before = State();
      for (const bool preview : {true, false}) {
        std::vector<std::string> arguments = {command, "--db", url(), "--company", "01"};
        if (preview) arguments.push_back("--dry-run");
        ProgramEnd ran = RunYs007(arguments, dir_);
        EXPECT_EQ(ran.exit_status, status) << command << ran.err;
        EXPECT_NE(ran.err.find(c.finding), std::string::npos) << command << ": " << ran.err;
        EXPECT_NE(ran.out.find(preview ? "a real run would show \"数据转储失败!\"" : "提示信息: 数据转储失败!"),
                  std::string::npos)
            << command << ": " << ran.out;
        EXPECT_EQ(State(), before) << command << " changed the database";
      }
    }
    // The other command's tables are sound, and it runs.
    const char* other = c.archive_status == 0 ? "archive" : "vouchers";
    ProgramEnd ran = RunYs007({other, "--db", url(), "--company", "01", "--quiet"}, dir_);
    EXPECT_EQ(ran.exit_status, 0) << other << ": " << ran.err;
    database_.reset();
    SetUp();
  }
  if (GetParam() == Engine::kSqlite) {
    std::string create = testing::Column(*db_, "SELECT sql FROM sqlite_master WHERE name = 'DYS002'").at(0);
    const std::size_t ckjn = create.find("CKJN CHAR(4)");
    ASSERT_NE(ckjn, std::string::npos) << create;
    create.replace(ckjn, std::string("CKJN CHAR(4)").size(), "CKJN REAL");
    testing::Exec(*db_, "ALTER TABLE DYS002 RENAME TO DYS002_;" + create +
                            ";INSERT INTO DYS002 SELECT * FROM DYS002_; DROP TABLE DYS002_;");
    const std::string before = State();
    ProgramEnd ran = RunYs007({"archive", "--db", url(), "--company", "01"}, dir_);
    EXPECT_EQ(ran.exit_status, 1) << ran.err;
    EXPECT_NE(ran.err.find("DYS002.CKJN is declared REAL"), std::string::npos) << ran.err;
    EXPECT_EQ(State(), before);
  }
}

}  // namespace
}  // namespace ys007
