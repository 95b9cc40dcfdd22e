// Times `ys007 archive` against the same moves written as set-based SQL.
//
//   archive_vs_set_sql [--live-rows N] [--history-rows N] [--reps N] [--steps LIST]
//                      [--companies LIST] [--mix full|balances] [--seed N] [--engine sqlite|postgresql]
//                      [--server URL] [--work-dir DIR] [--json PATH] [--ys007 PATH] [--keep-data] [--no-growth] [--quick]
//                      [--unanalysed]
//   archive_vs_set_sql generate --db URL [--live-rows N] [--history-rows N] [--mix ...] [--seed N] [--unanalysed]
//   archive_vs_set_sql set-based --db URL --company CODE [--steps LIST]
//   archive_vs_set_sql compare --a URL --b URL [--steps LIST]
//
// In one sitting it generates a ledger (bench/support/bench_data.h), then, on
// fresh copies of it and for each company in turn:
//
//   scenario       database                                   measured
//   empty history  the generated live rows                    (a) ys007 archive, whole process
//                                                             (b) the set-based baseline, whole process
//   never analysed PostgreSQL, --unanalysed: the same live    both again: do the moves depend on the
//                  rows loaded with autovacuum off and one    planner's statistics?
//                  more index, DYS002 (CGSH, CKJN)
//                  (bench/support/never_analysed.h)
//   history        the same plus --history-rows history rows  both again: does the history's size matter?
//   one tenth      a tenth of the live rows                   both again: does the time grow with the rows?
//
// Each scenario runs --reps times, the two sides taking turns to go first.
// After every repetition the two copies must hold the same rows in every
// table the steps decide and in every table no step touches
// (bench/support/table_digest.h); the output says whether they did. A
// never-analysed copy must have no statistics before and after each side's
// run, or the output names what the planner knew of it. Peak resident memory
// is the child's own (wait4), per company run; bytes per moved row are those
// of the company that moves the most rows. The program prints no step times
// of its own, so the archive is timed as a whole; the baseline times each
// step.
//
// A child's peak resident memory counts the pages it shared with this process
// between fork and exec, so this process stays small: it generates and
// compares the databases through child processes of its own commands.
//
// On PostgreSQL the databases are those of one server (--server, the tests'
// $YS007_TEST_POSTGRESQL, or a throw-away one of its own, as
// scripts/with-postgres makes them); a copy is a database made from another
// as its template.
//
// Exit status: 0 when every run succeeded and every comparison agreed, 1
// otherwise, 2 for bad arguments or a database server that cannot be reached.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/arguments.h"
#include "bench/support/bench_data.h"
#include "bench/support/child_process.h"
#include "bench/support/engine.h"
#include "bench/support/figures.h"
#include "bench/support/never_analysed.h"
#include "bench/support/postgresql_server.h"
#include "bench/support/set_based_archive.h"
#include "bench/support/table_digest.h"
#include "catalogue/catalogue.h"
#include "host/database_url.h"
#include "host/schema_script.h"

namespace ys007::bench {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Arguments

std::optional<std::vector<ArchiveStep>> StepsOf(const std::string& list) {
  if (list == "all") return std::vector<ArchiveStep>(AllArchiveSteps().begin(), AllArchiveSteps().end());
  std::vector<ArchiveStep> steps;
  for (const std::string& name : Split(list)) {
    std::optional<ArchiveStep> step = StepNamed(name);
    if (!step) return std::nullopt;
    steps.push_back(*step);
  }
  if (steps.empty()) return std::nullopt;
  return steps;
}

std::optional<BenchMix> MixOf(const std::string& name) {
  if (name == "full") return BenchMix::kFull;
  if (name == "balances") return BenchMix::kBalancesOnly;
  return std::nullopt;
}

// The tables whose rows the chosen steps decide, and every table no step
// touches (they must come out unchanged); the tables of steps left out are
// not compared.
std::vector<std::string> ComparedTables(const Catalogue& catalogue, const std::vector<ArchiveStep>& steps) {
  std::vector<std::string> left_out;
  for (ArchiveStep step : AllArchiveSteps()) {
    if (std::find(steps.begin(), steps.end(), step) != steps.end()) continue;
    for (const std::string& t : StepTables(catalogue, step)) left_out.push_back(t);
  }
  std::vector<std::string> tables;
  for (const std::string& t : SchemaTables(catalogue)) {
    if (std::find(left_out.begin(), left_out.end(), t) == left_out.end()) tables.push_back(t);
  }
  return tables;
}

Result<std::unique_ptr<Connection>> Open(const std::string& url, bool create = false) {
  DatabaseOptions options;
  options.create_if_missing = create;
  return OpenDatabase(url, options);
}

// A connection that writes a generated ledger. SQLite's default page cache of
// 2 MB makes the inserts into the keys' indexes of a ledger of a million rows
// go to the file again and again; a large cache keeps them in memory.
Result<std::unique_ptr<Connection>> OpenForLoading(const std::string& url, bool create = false) {
  Result<std::unique_ptr<Connection>> db = Open(url, create);
  if (db.ok() && url.starts_with("sqlite:")) {
    if (Status s = (*db)->ExecuteScript("PRAGMA cache_size = -1048576"); !s.ok()) return s;
  }
  return db;
}

Result<std::int64_t> RowCount(Connection& db, const std::string& table) {
  Result<Statement*> count = db.Prepare("SELECT count(*) FROM " + table);
  if (!count.ok()) return count.status();
  std::int64_t rows = 0;
  Status read = (*count)->Query({}, [&rows](SharedRow row) { rows = row->at(0).integer(); });
  if (!read.ok()) return read;
  return rows;
}

// ---------------------------------------------------------------------------
// Figures

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonNumbers(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + Fixed(v[i], 4);
  return out + "]";
}

// ---------------------------------------------------------------------------
// The benchmark

struct Settings {
  std::string engine = "sqlite";
  std::int64_t live_rows = 1'000'000;
  std::int64_t history_rows = 5'000'000;
  int reps = 5;
  std::vector<ArchiveStep> steps;
  std::vector<std::string> companies = {"01", "02", "03"};
  BenchMix mix = BenchMix::kFull;
  std::uint64_t seed = 1;
  fs::path work_dir = fs::temp_directory_path() / "ys007-bench";
  fs::path json;
  std::string ys007 = YS007_BINARY;
  bool keep_data = false;
  bool growth = true;
  bool unanalysed = false;  // PostgreSQL only
};

struct Scenario {
  std::string label;
  std::string source;  // database name
  std::int64_t live_rows = 0;
  std::int64_t history_rows = 0;
  bool never_analysed = false;  // its copies must come without statistics
};

struct Side {
  std::vector<double> seconds;              // per repetition, all companies
  std::map<std::string, long> max_rss_kib;  // per company, the most of any repetition
};

struct ScenarioResult {
  Scenario scenario;
  Side archive;
  Side set_based;
  std::map<std::string, std::int64_t> moved_by_company;
  std::map<std::string, std::int64_t> moved_by_table;
  std::map<std::string, std::vector<double>> set_based_step_seconds;  // per repetition, all companies
  std::map<std::string, std::vector<double>> archive_step_seconds;    // the same, from the program's report
  int comparisons = 0;
  int agreements = 0;
  std::vector<std::string> problems;

  double Ratio() const { return Median(archive.seconds) / std::max(Median(set_based.seconds), 1e-9); }
  std::int64_t Moved() const {
    std::int64_t total = 0;
    for (const auto& [company, rows] : moved_by_company) total += rows;
    return total;
  }
  // Peak memory of the run of the company that moves the most rows, per row it moves.
  std::pair<long, double> MemoryOfLargestRun(const Side& side) const {
    std::string largest;
    for (const auto& [company, rows] : moved_by_company) {
      if (largest.empty() || rows > moved_by_company.at(largest)) largest = company;
    }
    if (largest.empty() || !side.max_rss_kib.count(largest)) return {0, 0};
    const long kib = side.max_rss_kib.at(largest);
    const std::int64_t rows = std::max<std::int64_t>(moved_by_company.at(largest), 1);
    return {kib, static_cast<double>(kib) * 1024.0 / static_cast<double>(rows)};
  }
};

class Benchmark {
 public:
  Benchmark(Settings settings, Engine& engine, const Catalogue& catalogue)
      : settings_(std::move(settings)), engine_(engine), catalogue_(catalogue) {}

  int Run() {
    std::vector<Scenario> scenarios;
    Status prepared = PrepareScenarios(scenarios);
    if (!prepared.ok()) {
      std::cerr << "archive_vs_set_sql: preparing the data failed: " << prepared.message() << "\n";
      return 1;
    }
    std::vector<ScenarioResult> results;
    for (const Scenario& s : scenarios) results.push_back(Measure(s));
    if (!settings_.keep_data) {
      for (const std::string& name : generated_) engine_.Remove(name);
    }
    Print(results);
    WriteJson(results);
    bool ok = true;
    for (const ScenarioResult& r : results) ok = ok && r.problems.empty() && r.agreements == r.comparisons;
    return ok ? 0 : 1;
  }

 private:
  std::string MixName() const { return settings_.mix == BenchMix::kFull ? "full" : "balances"; }
  std::string LiveName(std::int64_t rows) const {
    return "live-" + MixName() + "-" + std::to_string(rows) + "-s" + std::to_string(settings_.seed);
  }
  std::string NeverAnalysedName(std::int64_t rows) const {
    return "unanalysed-" + MixName() + "-" + std::to_string(rows) + "-s" + std::to_string(settings_.seed);
  }
  std::string HistoryName(std::int64_t rows) const {
    return "history-" + MixName() + "-" + std::to_string(rows) + "-" + std::to_string(settings_.history_rows) + "-s" +
           std::to_string(settings_.seed);
  }

  // Generates a database, unless a kept one of the same name is there: a copy
  // of `base` (if any) with live and history rows added by the generate
  // command. It is written under another name first, so a name present is a
  // finished database. A never-analysed one is prepared by the generate
  // command before its first row, so it starts from nothing.
  Status Generate(const std::string& name, const std::string& base, std::int64_t live_rows, std::int64_t history_rows,
                  bool never_analysed = false) {
    if (!(settings_.keep_data && engine_.Exists(name))) {
      const std::string partial = name + "-partial";
      std::cout << "generating " << name << " ..." << std::flush;
      engine_.Remove(partial);
      if (Status s = base.empty() ? engine_.Create(partial) : engine_.Copy(base, partial); !s.ok()) return s;
      std::vector<std::string> command = {Self(), "generate", "--db", engine_.UrlOf(partial), "--live-rows",
                                          std::to_string(live_rows), "--history-rows", std::to_string(history_rows),
                                          "--mix", MixName(), "--seed", std::to_string(settings_.seed)};
      if (never_analysed) command.emplace_back("--unanalysed");
      ChildRun run = RunChild(command, settings_.work_dir);
      if (run.exit_status != 0) {
        engine_.Remove(partial);
        return Status::InvalidArgument("generating " + name + " failed: " + run.err);
      }
      if (Status s = engine_.Rename(partial, name); !s.ok()) return s;
      std::cout << " " << Fixed(run.seconds, 1) << " s\n";
    }
    generated_.push_back(name);
    return Status::Ok();
  }

  Status PrepareScenarios(std::vector<Scenario>& scenarios) {
    const std::string live = LiveName(settings_.live_rows);
    if (Status s = Generate(live, "", settings_.live_rows, 0); !s.ok()) return s;
    scenarios.push_back({"empty history", live});
    if (settings_.unanalysed) {
      // The same rows from the same seed, loaded into a schema prepared first.
      const std::string unanalysed = NeverAnalysedName(settings_.live_rows);
      if (Status s = Generate(unanalysed, "", settings_.live_rows, 0, true); !s.ok()) return s;
      scenarios.push_back({"never analysed", unanalysed, 0, 0, true});
    }
    if (settings_.history_rows > 0) {
      const std::string history = HistoryName(settings_.live_rows);
      if (Status s = Generate(history, live, 0, settings_.history_rows); !s.ok()) return s;
      scenarios.push_back({"history " + std::to_string(settings_.history_rows), history});
    }
    if (settings_.growth) {
      const std::int64_t tenth = settings_.live_rows / 10;
      const std::string small = LiveName(tenth);
      if (Status s = Generate(small, "", tenth, 0); !s.ok()) return s;
      scenarios.push_back({"one tenth", small});
    }
    for (Scenario& s : scenarios) {
      Result<std::unique_ptr<Connection>> db = Open(engine_.UrlOf(s.source));
      if (!db.ok()) return db.status();
      for (const RowSetDefinition& d : catalogue_.definitions()) {
        Result<std::int64_t> rows = RowCount(**db, d.update_table);
        if (!rows.ok()) return rows.status();
        (d.name.ends_with("ls") ? s.history_rows : s.live_rows) += *rows;
      }
    }
    return Status::Ok();
  }

  std::vector<std::string> ArchiveCommand(const std::string& url, const std::string& company) const {
    return {settings_.ys007, "archive", "--db", url, "--company", company, "--quiet", "--json", ArchiveReport()};
  }
  std::string ArchiveReport() const { return (settings_.work_dir / "archive-report.json").string(); }

  // Adds the step times of the program's report to `step_seconds`, under the
  // baseline's step names ("dated rows DYS009" counts as "dated"; the commit
  // is a step of its own).
  static void AddArchiveSteps(const std::string& report_path, std::map<std::string, double>& step_seconds) {
    std::ifstream in(report_path);
    const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    if (report.is_discarded()) return;
    for (const nlohmann::json& run : report.value("runs", nlohmann::json::array())) {
      for (const nlohmann::json& step : run.value("steps", nlohmann::json::array())) {
        const std::string label = step.value("step", "");
        static const std::pair<const char*, const char*> kNames[] = {
            {"balances", "balance"}, {"notes", "notes"},         {"invoices", "invoices"},
            {"claims", "claims"},    {"dated rows", "dated"},    {"end of the transaction", "commit"},
        };
        for (const auto& [prefix, name] : kNames) {
          if (label.starts_with(prefix)) step_seconds[name] += step.value("seconds", 0.0);
        }
      }
    }
  }
  std::vector<std::string> SetBasedCommand(const std::string& url, const std::string& company) const {
    return {Self(), "set-based", "--db", url, "--company", company, "--steps", StepList()};
  }
  std::string StepList() const {
    std::string steps;
    for (ArchiveStep step : settings_.steps) steps += (steps.empty() ? "" : ",") + std::string(StepName(step));
    return steps;
  }

  // One side of one repetition: every company in turn on a fresh copy.
  void RunSide(const Scenario& s, bool archive, const std::string& copy, ScenarioResult& result) {
    if (Status copied = engine_.Copy(s.source, copy); !copied.ok()) {
      result.problems.push_back(copied.message());
      return;
    }
    if (s.never_analysed) CheckNeverAnalysed(copy, "before", result);
    Side& side = archive ? result.archive : result.set_based;
    double total = 0;
    std::map<std::string, double> step_seconds;
    for (const std::string& company : settings_.companies) {
      const std::string url = engine_.UrlOf(copy);
      ChildRun run =
          RunChild(archive ? ArchiveCommand(url, company) : SetBasedCommand(url, company), settings_.work_dir);
      total += run.seconds;
      side.max_rss_kib[company] = std::max(side.max_rss_kib[company], run.max_rss_kib);
      if (run.exit_status != 0) {
        result.problems.push_back((archive ? "ys007 archive" : "set-based") + std::string(" of company ") + company +
                                  " exited with " + std::to_string(run.exit_status) + ": " + run.out + run.err);
        continue;
      }
      if (archive) {
        AddArchiveSteps(ArchiveReport(), step_seconds);
        continue;
      }
      std::int64_t moved = 0;
      std::istringstream lines(run.out);
      for (std::string kind, name; lines >> kind >> name;) {
        if (kind == "step") {
          double seconds = 0;
          lines >> seconds;
          step_seconds[name] += seconds;
        } else if (kind == "moved") {
          std::int64_t rows = 0;
          lines >> rows;
          moved += rows;
          result.moved_by_table[name] = rows;  // the same in every repetition
        } else {
          std::getline(lines, name);
        }
      }
      result.moved_by_company[company] = moved;
    }
    // Autovacuum must not have analysed the copy between the companies' runs.
    if (s.never_analysed) CheckNeverAnalysed(copy, "after", result);
    side.seconds.push_back(total);
    for (const auto& [step, seconds] : step_seconds) {
      (archive ? result.archive_step_seconds : result.set_based_step_seconds)[step].push_back(seconds);
    }
  }

  // A never-analysed copy of which the planner knows more is a problem: the
  // times would be those of another case. The check is outside the timing.
  void CheckNeverAnalysed(const std::string& copy, const std::string& when, ScenarioResult& result) {
    Result<std::unique_ptr<Connection>> db = Open(engine_.UrlOf(copy));
    if (!db.ok()) {
      result.problems.push_back("checking " + copy + " for statistics: " + db.status().message());
      return;
    }
    Result<std::vector<std::string>> known = PlannerKnowledgeOf(**db, catalogue_);
    if (!known.ok()) {
      result.problems.push_back("checking " + copy + " for statistics: " + known.status().message());
      return;
    }
    if (known->empty()) return;
    std::string what;
    for (const std::string& k : *known) what += (what.empty() ? "" : "; ") + k;
    result.problems.push_back("never analysed, yet the planner knows of " + copy + " " + when + " the run: " + what);
  }

  ScenarioResult Measure(const Scenario& s) {
    ScenarioResult result{s, {}, {}, {}, {}, {}, {}, 0, 0, {}};
    const std::string a = "work-archive", b = "work-set-based";
    for (int rep = 0; rep < settings_.reps; ++rep) {
      std::cout << s.label << ": repetition " << rep + 1 << " of " << settings_.reps << " ..." << std::flush;
      // Turns, so that neither side always finds the page cache as the other left it.
      for (bool archive : rep % 2 == 0 ? std::vector<bool>{true, false} : std::vector<bool>{false, true}) {
        RunSide(s, archive, archive ? a : b, result);
      }
      Compare(a, b, result);
      std::cout << " archive " << Fixed(result.archive.seconds.back(), 2) << " s, set-based "
                << Fixed(result.set_based.seconds.back(), 2) << " s\n";
      engine_.Remove(a);
      engine_.Remove(b);
    }
    return result;
  }

  void Compare(const std::string& a, const std::string& b, ScenarioResult& result) {
    ++result.comparisons;
    ChildRun run =
        RunChild({Self(), "compare", "--a", engine_.UrlOf(a), "--b", engine_.UrlOf(b), "--steps", StepList()},
                 settings_.work_dir);
    if (run.exit_status == 0) {
      ++result.agreements;
      return;
    }
    std::string report = run.exit_status == 1 ? run.out : "comparing failed: " + run.err;
    std::replace(report.begin(), report.end(), '\n', ' ');
    result.problems.push_back(report);
  }

  void Print(const std::vector<ScenarioResult>& results) const {
    std::string steps, companies;
    for (ArchiveStep step : settings_.steps) steps += " " + std::string(StepName(step));
    for (const std::string& c : settings_.companies) companies += " " + c;
    std::cout << "\nys007 archive against set-based SQL: " << settings_.engine << ", mix " << MixName() << ", seed "
              << settings_.seed << ", steps" << steps << ", companies" << companies << ", " << settings_.reps
              << " repetitions\n\n";
    std::printf("%-16s %10s %10s %9s %24s %24s %6s %9s %9s %10s\n", "scenario", "live rows", "history", "moved",
                "archive s med [min-max]", "set-based s med [min-max]", "ratio", "RSS MiB", "B/moved", "same rows");
    for (const ScenarioResult& r : results) {
      auto spread = [](const std::vector<double>& v) {
        return Fixed(Median(v), 2) + " [" + Fixed(Min(v), 2) + "-" + Fixed(Max(v), 2) + "]";
      };
      const auto [kib, per_row] = r.MemoryOfLargestRun(r.archive);
      std::printf("%-16s %10lld %10lld %9lld %24s %24s %6.2f %9.1f %9.0f %10s\n", r.scenario.label.c_str(),
                  static_cast<long long>(r.scenario.live_rows), static_cast<long long>(r.scenario.history_rows),
                  static_cast<long long>(r.Moved()), spread(r.archive.seconds).c_str(),
                  spread(r.set_based.seconds).c_str(), r.Ratio(), static_cast<double>(kib) / 1024.0, per_row,
                  (std::to_string(r.agreements) + " of " + std::to_string(r.comparisons)).c_str());
    }
    std::cout << "\nratio: median archive time / median set-based time. RSS and B/moved: peak resident memory of the "
                 "archive process of the company that moves the most rows, and per row it moves.\n";
    std::cout << "time per step, median of the repetitions, all companies (archive: from its report; the "
                 "baseline's commit is in its last step):\n";
    const auto print_steps = [this](const std::map<std::string, std::vector<double>>& seconds_by_step) {
      std::vector<std::string> names;
      for (ArchiveStep step : settings_.steps) names.emplace_back(StepName(step));
      names.emplace_back("commit");
      for (const std::string& name : names) {
        auto found = seconds_by_step.find(name);
        if (found != seconds_by_step.end()) std::cout << " " << name << " " << Fixed(Median(found->second), 2) << " s";
      }
      std::cout << "\n";
    };
    for (const ScenarioResult& r : results) {
      std::cout << "  " << r.scenario.label << ", archive:  ";
      print_steps(r.archive_step_seconds);
      std::cout << "  " << r.scenario.label << ", set-based:";
      print_steps(r.set_based_step_seconds);
    }
    if (results.size() >= 2 && results.back().scenario.label == "one tenth") {
      const ScenarioResult& full = results.front();
      const ScenarioResult& tenth = results.back();
      const double rows = static_cast<double>(full.Moved()) / std::max<double>(static_cast<double>(tenth.Moved()), 1);
      std::cout << "growth from " << tenth.Moved() << " to " << full.Moved() << " moved rows (x" << Fixed(rows, 2)
                << "): archive time x"
                << Fixed(Median(full.archive.seconds) / std::max(Median(tenth.archive.seconds), 1e-9), 2)
                << ", set-based time x"
                << Fixed(Median(full.set_based.seconds) / std::max(Median(tenth.set_based.seconds), 1e-9), 2) << "\n";
    }
    for (const ScenarioResult& r : results) {
      for (const std::string& p : r.problems) std::cout << "PROBLEM (" << r.scenario.label << "): " << p << "\n";
    }
  }

  void WriteJson(const std::vector<ScenarioResult>& results) const {
    std::ofstream out(settings_.json);
    out << "{\n  \"engine\": " << JsonString(settings_.engine) << ",\n  \"mix\": " << JsonString(MixName())
        << ",\n  \"seed\": " << settings_.seed << ",\n  \"repetitions\": " << settings_.reps << ",\n  \"steps\": [";
    for (std::size_t i = 0; i < settings_.steps.size(); ++i) {
      out << (i ? ", " : "") << JsonString(std::string(StepName(settings_.steps[i])));
    }
    out << "],\n  \"companies\": [";
    for (std::size_t i = 0; i < settings_.companies.size(); ++i)
      out << (i ? ", " : "") << JsonString(settings_.companies[i]);
    out << "],\n  \"scenarios\": [\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
      const ScenarioResult& r = results[i];
      const auto [archive_kib, archive_per_row] = r.MemoryOfLargestRun(r.archive);
      const auto [set_kib, set_per_row] = r.MemoryOfLargestRun(r.set_based);
      out << "    {\n      \"label\": " << JsonString(r.scenario.label)
          << ",\n      \"live_rows\": " << r.scenario.live_rows
          << ",\n      \"history_rows\": " << r.scenario.history_rows << ",\n      \"moved_rows\": " << r.Moved()
          << ",\n      \"moved_by_table\": {";
      bool first = true;
      for (const auto& [table, rows] : r.moved_by_table) {
        out << (first ? "" : ", ") << JsonString(table) << ": " << rows;
        first = false;
      }
      out << "},\n      \"archive_seconds\": " << JsonNumbers(r.archive.seconds)
          << ",\n      \"set_based_seconds\": " << JsonNumbers(r.set_based.seconds)
          << ",\n      \"ratio_of_medians\": " << Fixed(r.Ratio(), 4)
          << ",\n      \"archive_peak_rss_kib\": " << archive_kib
          << ",\n      \"archive_bytes_per_moved_row\": " << Fixed(archive_per_row, 1)
          << ",\n      \"set_based_peak_rss_kib\": " << set_kib
          << ",\n      \"set_based_bytes_per_moved_row\": " << Fixed(set_per_row, 1)
          << ",\n      \"set_based_step_seconds\": {";
      first = true;
      for (const auto& [step, seconds] : r.set_based_step_seconds) {
        out << (first ? "" : ", ") << JsonString(step) << ": " << JsonNumbers(seconds);
        first = false;
      }
      out << "},\n      \"archive_step_seconds\": {";
      first = true;
      for (const auto& [step, seconds] : r.archive_step_seconds) {
        out << (first ? "" : ", ") << JsonString(step) << ": " << JsonNumbers(seconds);
        first = false;
      }
      out << "},\n      \"comparisons\": " << r.comparisons << ",\n      \"agreements\": " << r.agreements
          << ",\n      \"problems\": [";
      for (std::size_t p = 0; p < r.problems.size(); ++p) out << (p ? ", " : "") << JsonString(r.problems[p]);
      out << "]\n    }" << (i + 1 < results.size() ? "," : "") << "\n";
    }
    out << "  ]\n}\n";
    std::cout << "figures written to " << settings_.json.string() << "\n";
  }

  Settings settings_;
  Engine& engine_;
  const Catalogue& catalogue_;
  std::vector<std::string> generated_;
};

// ---------------------------------------------------------------------------
// Commands

constexpr const char* kUsage = R"(usage:
  archive_vs_set_sql [--live-rows N] [--history-rows N] [--reps N] [--steps LIST|all]
                     [--companies LIST] [--mix full|balances] [--seed N] [--engine sqlite|postgresql]
                     [--server URL] [--work-dir DIR] [--json PATH] [--ys007 PATH] [--keep-data] [--no-growth]
                     [--quick] [--unanalysed]
      the benchmark (defaults: 1000000 live rows, 5000000 history rows, 5 repetitions, every step,
      companies 01,02,03, mix full, seed 1, sqlite, work folder $TMPDIR/ys007-bench); --quick: a smoke
      run of 2000 live and 2000 history rows, one repetition, no growth scenario; postgresql: the
      databases are made on the server of --server URL (any database of it), else of
      $YS007_TEST_POSTGRESQL, else on a server of its own started in the work folder and stopped at the end;
      --unanalysed (postgresql only): one more scenario, the live rows loaded with autovacuum off and one more
      index on DYS002 (CGSH, CKJN), never analysed
  archive_vs_set_sql generate --db URL [--live-rows N] [--history-rows N] [--mix full|balances] [--seed N]
                              [--unanalysed]
      adds live and history rows to a database, given the schema first if it has no dzz001 (an SQLite
      file is made if missing; a PostgreSQL database must exist); --unanalysed (postgresql, a database
      without the schema): autovacuum off for every table and the index on DYS002 (CGSH, CKJN) before any row
  archive_vs_set_sql set-based --db URL --company CODE [--steps LIST|all]
      the set-based archive of one company; prints "step NAME SECONDS" and "moved TABLE ROWS" lines
  archive_vs_set_sql compare --a URL --b URL [--steps LIST|all]
      whether two databases hold the same rows in the tables those steps decide and in the untouched ones
steps: balance, notes, invoices, claims, dated
)";

int Usage(const std::string& problem) {
  std::cerr << "archive_vs_set_sql: " << problem << "\n" << kUsage;
  return 2;
}

std::optional<Catalogue> LoadCatalogue() {
  Result<Catalogue> catalogue = Catalogue::LoadBuiltIn();
  if (!catalogue.ok()) {
    std::cerr << "archive_vs_set_sql: the built-in catalogue is broken: " << catalogue.status().message() << "\n";
    return std::nullopt;
  }
  return std::move(catalogue).value();
}

int Leftovers(const Arguments& args) {
  if (args.rest().empty()) return 0;
  return Usage("unknown argument '" + args.rest().front() + "'");
}

int GenerateCommand(Arguments& args) {
  std::optional<std::string> url = args.Take("--db");
  std::optional<std::int64_t> live = Count(args.Take("--live-rows").value_or("0"));
  std::optional<std::int64_t> history = Count(args.Take("--history-rows").value_or("0"));
  std::optional<BenchMix> mix = MixOf(args.Take("--mix").value_or("full"));
  std::optional<std::int64_t> seed = Count(args.Take("--seed").value_or("1"));
  const bool unanalysed = args.TakeFlag("--unanalysed");
  if (int bad = Leftovers(args)) return bad;
  if (!url || !live || !history || !mix || !seed) return Usage("generate needs --db URL and valid numbers");
  if (*live == 0 && *history == 0) return Usage("generate needs --live-rows or --history-rows");
  const bool sqlite = url->starts_with("sqlite:");
  if (unanalysed && sqlite) return Usage("--unanalysed is for a PostgreSQL database");
  std::optional<Catalogue> catalogue = LoadCatalogue();
  if (!catalogue) return 1;
  const bool new_file = sqlite && !fs::exists(url->substr(7));
  Result<std::unique_ptr<Connection>> db = OpenForLoading(*url, new_file);
  if (!db.ok()) return Usage(db.status().message());
  const bool is_new = new_file || (!sqlite && !RowCount(**db, "dzz001").ok());
  // Rows already there may have been analysed.
  if (unanalysed && !is_new) return Usage("--unanalysed needs a database without the schema");
  Status s = is_new ? (*db)->ExecuteScript(SchemaScript(*catalogue, sqlite ? SqlDialect::kSqlite
                                                                           : SqlDialect::kPostgresql) +
                                           (unanalysed ? NeverAnalysedSetupScript(*catalogue) : ""))
                    : Status::Ok();
  const auto seed_value = static_cast<std::uint64_t>(*seed);
  Result<TableCounts> written = TableCounts{};
  if (s.ok() && *live > 0) written = WriteBenchLiveData(**db, {*live, *mix, seed_value});
  if (s.ok() && written.ok() && *history > 0) written = WriteBenchHistoryData(**db, {*history, *mix, seed_value});
  if (s.ok() && !written.ok()) s = written.status();
  if (!s.ok()) {
    std::cerr << "archive_vs_set_sql: " << s.message() << "\n";
    return 1;
  }
  std::cout << (is_new ? "generated " : "added to ") << *url << "\n";
  return 0;
}

int SetBasedCommand(Arguments& args) {
  std::optional<std::string> url = args.Take("--db");
  std::optional<std::string> company = args.Take("--company");
  std::optional<std::vector<ArchiveStep>> steps = StepsOf(args.Take("--steps").value_or("all"));
  if (int bad = Leftovers(args)) return bad;
  if (!url || !company || !steps) return Usage("set-based needs --db URL, --company CODE and known steps");
  std::optional<Catalogue> catalogue = LoadCatalogue();
  if (!catalogue) return 1;
  Result<std::unique_ptr<Connection>> db = Open(*url);
  if (!db.ok()) return Usage(db.status().message());
  Result<SetBasedRun> run = RunSetBasedArchive(
      **db, *catalogue, url->starts_with("sqlite:") ? SqliteSetBasedDialect() : PostgresqlSetBasedDialect(), *company,
      *steps);
  if (!run.ok()) {
    std::cerr << "archive_vs_set_sql: set-based archive of company " << *company
              << " failed, rolled back: " << run.status().message() << "\n";
    return 1;
  }
  for (const StepRun& step : run->steps) {
    std::printf("step %s %.6f\n", std::string(StepName(step.step)).c_str(), step.seconds);
    for (const MovedRows& m : step.moved)
      std::printf("moved %s %lld\n", m.table.c_str(), static_cast<long long>(m.rows));
  }
  std::printf("commit - %.6f\n", run->commit_seconds);
  return 0;
}

int CompareCommand(Arguments& args) {
  std::optional<std::string> a = args.Take("--a");
  std::optional<std::string> b = args.Take("--b");
  std::optional<std::vector<ArchiveStep>> steps = StepsOf(args.Take("--steps").value_or("all"));
  if (int bad = Leftovers(args)) return bad;
  if (!a || !b || !steps) return Usage("compare needs --a URL, --b URL and known steps");
  std::optional<Catalogue> catalogue = LoadCatalogue();
  if (!catalogue) return 1;
  Result<std::unique_ptr<Connection>> in_a = Open(*a);
  Result<std::unique_ptr<Connection>> in_b = Open(*b);
  if (!in_a.ok() || !in_b.ok()) return Usage("cannot open both databases");
  Result<TableComparison> c = CompareTables(**in_a, **in_b, *catalogue, ComparedTables(*catalogue, *steps));
  if (!c.ok()) {
    std::cerr << "archive_vs_set_sql: " << c.status().message() << "\n";
    return 1;
  }
  for (std::size_t i = 0; i < c->differing_a.size(); ++i) {
    std::cout << "differ: " << c->differing_a[i].table << " (" << c->differing_a[i].rows << " against "
              << c->differing_b[i].rows << " rows)\n";
  }
  std::cout << (c->same() ? "same rows in " : "different rows among ") << c->tables.size() << " tables\n";
  return c->same() ? 0 : 1;
}

int BenchmarkCommand(Arguments& args) {
  Settings settings;
  const bool quick = args.TakeFlag("--quick");
  if (quick) {
    settings.live_rows = 2000;
    settings.history_rows = 2000;
    settings.reps = 1;
    settings.growth = false;
  }
  settings.keep_data = args.TakeFlag("--keep-data");
  settings.unanalysed = args.TakeFlag("--unanalysed");
  if (args.TakeFlag("--no-growth")) settings.growth = false;
  if (auto v = args.Take("--engine")) settings.engine = *v;
  if (auto v = args.Take("--work-dir")) settings.work_dir = *v;
  if (auto v = args.Take("--json")) settings.json = *v;
  if (auto v = args.Take("--ys007")) settings.ys007 = *v;
  if (auto v = args.Take("--companies")) settings.companies = Split(*v);
  const std::optional<std::string> args_server = args.Take("--server");
  std::optional<std::int64_t> live = Count(args.Take("--live-rows").value_or(std::to_string(settings.live_rows)));
  std::optional<std::int64_t> history =
      Count(args.Take("--history-rows").value_or(std::to_string(settings.history_rows)));
  std::optional<std::int64_t> reps = Count(args.Take("--reps").value_or(std::to_string(settings.reps)));
  std::optional<std::int64_t> seed = Count(args.Take("--seed").value_or("1"));
  std::optional<BenchMix> mix = MixOf(args.Take("--mix").value_or("full"));
  std::optional<std::vector<ArchiveStep>> steps = StepsOf(args.Take("--steps").value_or("all"));
  if (int bad = Leftovers(args)) return bad;
  if (!live || *live < 10 || !history || !reps || *reps < 1 || *reps > 1000 || !seed || !mix || !steps ||
      settings.companies.empty()) {
    return Usage("an option has no valid value");
  }
  // SQLite keeps no planner statistics unless ANALYZE is run.
  if (settings.unanalysed && settings.engine != "postgresql") return Usage("--unanalysed needs --engine postgresql");
  settings.live_rows = *live;
  settings.history_rows = *history;
  settings.reps = static_cast<int>(*reps);
  settings.seed = static_cast<std::uint64_t>(*seed);
  settings.mix = *mix;
  settings.steps = *steps;
  if (settings.json.empty()) settings.json = settings.work_dir / "archive_vs_set_sql.json";
  if (!fs::exists(settings.ys007)) return Usage("no ys007 program at " + settings.ys007 + " (give --ys007 PATH)");

  std::error_code error;
  fs::create_directories(settings.work_dir, error);
  if (error) return Usage("cannot make the work folder " + settings.work_dir.string() + ": " + error.message());
  std::unique_ptr<PostgresqlServer> server;
  if (settings.engine == "postgresql") {
    Result<std::unique_ptr<PostgresqlServer>> reached =
        PostgresqlServer::Reach(args_server, settings.work_dir / "postgresql");
    if (!reached.ok()) {
      std::cerr << "archive_vs_set_sql: " << reached.status().message() << "\n";
      return 2;
    }
    server = std::move(reached).value();
  }
  Result<std::unique_ptr<Engine>> engine =
      MakeEngine(settings.engine, settings.work_dir, server ? server->url() : std::string());
  if (!engine.ok()) {
    std::cerr << "archive_vs_set_sql: " << engine.status().message() << "\n";
    return 2;
  }
  std::optional<Catalogue> catalogue = LoadCatalogue();
  if (!catalogue) return 1;
  Benchmark benchmark(std::move(settings), **engine, *catalogue);
  const int status = benchmark.Run();
  engine->reset();  // its connection goes before the server
  return status;
}

}  // namespace
}  // namespace ys007::bench

int main(int argc, char** argv) {
  using namespace ys007::bench;
  Arguments args(argc, argv);
  if (args.TakeFlag("--help")) {
    std::cout << kUsage;
    return 0;
  }
  std::optional<std::string> command = args.TakeCommand();
  if (!command) return BenchmarkCommand(args);
  if (*command == "generate") return GenerateCommand(args);
  if (*command == "set-based") return SetBasedCommand(args);
  if (*command == "compare") return CompareCommand(args);
  return Usage("unknown command '" + *command + "'");
}
