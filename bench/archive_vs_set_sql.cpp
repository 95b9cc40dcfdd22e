// Times `ys007 archive` against the same moves written as set-based SQL.
//
//   archive_vs_set_sql [--ledger standard|wide] [--live-rows N] [--history-rows N] [--reps N] [--steps LIST]
//                      [--companies LIST] [--mix full|balances] [--seed N] [--engine sqlite|postgresql]
//                      [--server URL] [--work-dir DIR] [--json PATH] [--ys007 PATH] [--keep-data] [--no-growth] [--quick]
//                      [--unanalysed]
//   archive_vs_set_sql generate --db URL [--ledger ...] [--live-rows N] [--history-rows N] [--mix ...] [--seed N]
//                      [--unanalysed]
//   archive_vs_set_sql set-based --db URL --company CODE [--steps LIST]
//   archive_vs_set_sql compare --a URL --b URL [--steps LIST] [--ledger ...]
//
// In one sitting it generates a ledger (bench/support/bench_data.h; the wide
// one's balance tables and audit trigger: bench/support/wide_ledger.h), then,
// on fresh copies of it and for each company in turn:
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
#include "bench/support/scenario_report.h"
#include "bench/support/set_based_archive.h"
#include "bench/support/table_digest.h"
#include "bench/support/wide_ledger.h"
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

std::optional<BenchLedger> LedgerOf(const std::string& name) {
  if (name == "standard") return BenchLedger::kStandard;
  if (name == "wide") return BenchLedger::kWide;
  return std::nullopt;
}

std::string LedgerName(BenchLedger ledger) { return ledger == BenchLedger::kWide ? "wide" : "standard"; }

// The tables whose rows the chosen steps decide, and every table no step
// touches (they must come out unchanged), and the ledger's own tables (the
// wide ledger's audit rows); the tables of steps left out are not compared.
std::vector<std::string> ComparedTables(const Catalogue& catalogue, const std::vector<ArchiveStep>& steps,
                                        BenchLedger ledger) {
  std::vector<std::string> left_out;
  for (ArchiveStep step : AllArchiveSteps()) {
    if (std::find(steps.begin(), steps.end(), step) != steps.end()) continue;
    for (const std::string& t : StepTables(catalogue, step)) left_out.push_back(t);
  }
  std::vector<std::string> tables;
  for (const std::string& t : SchemaTables(catalogue)) {
    if (std::find(left_out.begin(), left_out.end(), t) == left_out.end()) tables.push_back(t);
  }
  if (ledger == BenchLedger::kWide) {
    for (const std::string& t : WideLedgerTables()) tables.push_back(t);
  }
  return tables;
}

Result<std::unique_ptr<Connection>> Open(const std::string& url, bool create = false) {
  DatabaseOptions options;
  // Off by default, so a mistyped path given to the set-based or compare command is not asked to
  // become a new database. Only the generate command passes true, and then just for an SQLite file
  // it found missing.
  options.create_if_missing = create;
  return OpenDatabase(url, options);
}

// A connection that writes a generated ledger. SQLite's default page cache of
// 2 MB makes the inserts into the keys' indexes of a ledger of a million rows
// go to the file again and again; a large cache keeps them in memory.
Result<std::unique_ptr<Connection>> OpenForLoading(const std::string& url, bool create = false) {
  Result<std::unique_ptr<Connection>> db = Open(url, create);
  if (db.ok() && url.starts_with("sqlite:")) {
    // A negative cache_size is a size in KiB rather than a number of pages: 1048576 KiB is 1 GiB.
    // The setting lasts as long as this connection and is not stored in the file, so the measured
    // runs, which open their own connections, do not inherit it.
    if (Status s = (*db)->ExecuteScript("PRAGMA cache_size = -1048576"); !s.ok()) return s;
  }
  return db;
}

// The table name goes into the SQL as it stands, so pass only names from the catalogue or
// literals. The error matters as much as the count: GenerateCommand takes a failure on dzz001 as
// the sign that a database has no schema yet.
Result<std::int64_t> RowCount(Connection& db, const std::string& table) {
  Result<Statement*> count = db.Prepare("SELECT count(*) FROM " + table);
  if (!count.ok()) return count.status();
  std::int64_t rows = 0;
  Status read = (*count)->Query({}, [&rows](SharedRow row) { rows = row->at(0).integer(); });
  if (!read.ok()) return read;
  return rows;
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
  BenchLedger ledger = BenchLedger::kStandard;
  BenchMix mix = BenchMix::kFull;
  std::uint64_t seed = 1;
  fs::path work_dir = fs::temp_directory_path() / "ys007-bench";
  fs::path json;
  std::string ys007 = YS007_BINARY;
  bool keep_data = false;
  bool growth = true;
  bool unanalysed = false;  // PostgreSQL only
};

class Benchmark {
 public:
  // The engine and the catalogue are kept by reference and must outlive this object.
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
    PrintReport(Heading(), results, std::cout);
    std::ofstream json(settings_.json);
    WriteJsonReport(Heading(), results, json);
    std::cout << "figures written to " << settings_.json.string() << "\n";
    bool ok = true;
    for (const ScenarioResult& r : results) ok = ok && r.problems.empty() && r.agreements == r.comparisons;
    return ok ? 0 : 1;
  }

 private:
  std::string MixName() const { return settings_.mix == BenchMix::kFull ? "full" : "balances"; }
  // The kind of ledger in a database's name: "wide-balances"; the standard
  // ledger's names are those of the mix alone.
  std::string Kind() const {
    return (settings_.ledger == BenchLedger::kWide ? "wide-" : "") + MixName();
  }
  std::string LiveName(std::int64_t rows) const {
    return "live-" + Kind() + "-" + std::to_string(rows) + "-s" + std::to_string(settings_.seed);
  }
  std::string NeverAnalysedName(std::int64_t rows) const {
    return "unanalysed-" + Kind() + "-" + std::to_string(rows) + "-s" + std::to_string(settings_.seed);
  }
  std::string HistoryName(std::int64_t rows) const {
    return "history-" + Kind() + "-" + std::to_string(rows) + "-" + std::to_string(settings_.history_rows) + "-s" +
           std::to_string(settings_.seed);
  }
  ReportHeading Heading() const {
    ReportHeading heading{settings_.engine, LedgerName(settings_.ledger), MixName(), settings_.seed,
                          settings_.reps,   {},                            settings_.companies};
    for (ArchiveStep step : settings_.steps) heading.steps.emplace_back(StepName(step));
    return heading;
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
                                          "--mix", MixName(), "--seed", std::to_string(settings_.seed),
                                          "--ledger", LedgerName(settings_.ledger)};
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
    // Each run writes its report to the same path, so RunSide must read it before the next company
    // starts.
    return {settings_.ys007, "archive", "--db", url, "--company", company, "--quiet", "--json", ArchiveReport()};
  }
  std::string ArchiveReport() const { return (settings_.work_dir / "archive-report.json").string(); }

  // Adds the step times of the program's report to `step_seconds`, under the
  // baseline's step names ("dated rows DYS009" counts as "dated"; the commit
  // is a step of its own).
  static void AddArchiveSteps(const std::string& report_path, std::map<std::string, double>& step_seconds) {
    std::ifstream in(report_path);
    // Parsing is told not to throw. A missing or damaged report gives a discarded value and the
    // step times are skipped, while the run's total time, measured from outside, still counts.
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
          // Adds rather than assigns, since several labels can share a prefix and the same map
          // collects all companies of a repetition. Labels "dated rows DYS009" at 0.5 s and
          // another "dated rows" line at 0.25 s give "dated" 0.75 s. A label with no known prefix
          // is left out.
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
    // Builds the form that StepsOf reads in the child, for example "balance,notes", so the
    // set-based runs and the comparison work on the same steps.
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
      // Both copies must still be there and both sides finished, so this comes after the two runs
      // and before the removals. It is not part of either side's time.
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
        RunChild({Self(), "compare", "--a", engine_.UrlOf(a), "--b", engine_.UrlOf(b), "--steps", StepList(),
                  "--ledger", LedgerName(settings_.ledger)},
                 settings_.work_dir);
    if (run.exit_status == 0) {
      ++result.agreements;
      return;
    }
    std::string report = run.exit_status == 1 ? run.out : "comparing failed: " + run.err;
    std::replace(report.begin(), report.end(), '\n', ' ');
    result.problems.push_back(report);
  }

  Settings settings_;
  Engine& engine_;
  const Catalogue& catalogue_;
  // Names of the finished databases in the order they were made, for the removal at the end of
  // Run.
  std::vector<std::string> generated_;
};

// ---------------------------------------------------------------------------
// Commands

constexpr const char* kUsage = R"(usage:
  archive_vs_set_sql [--ledger standard|wide] [--live-rows N] [--history-rows N] [--reps N] [--steps LIST|all]
                     [--companies LIST] [--mix full|balances] [--seed N] [--engine sqlite|postgresql]
                     [--server URL] [--work-dir DIR] [--json PATH] [--ys007 PATH] [--keep-data] [--no-growth]
                     [--quick] [--unanalysed]
      the benchmark (defaults: the standard ledger, 1000000 live rows, 5000000 history rows, 5 repetitions,
      every step, companies 01,02,03, mix full, seed 1, sqlite, work folder $TMPDIR/ys007-bench); scenarios:
      the live rows with empty history, with --history-rows rows of history (0: none), and a tenth of the
      live rows for the growth (--no-growth: not); --quick: a smoke run of 2000 live and 2000 history rows,
      one repetition, no growth scenario; postgresql: the databases are made on the server of --server URL
      (any database of it), else of $YS007_TEST_POSTGRESQL, else on a server of its own started in the work
      folder and stopped at the end; --unanalysed (postgresql only): one more scenario, the live rows loaded
      with autovacuum off and one more index on DYS002 (CGSH, CKJN), never analysed
      --ledger wide: two companies, 01 and 02, both archived, balances only (mix balances), no history
      scenario unless --history-rows is given; DYS002 and DYS002ls with their 42 amounts in binary floating
      point, the year as text, a primary key on the five key columns, and an AFTER INSERT trigger on
      DYS002ls writing each row's key to the audit table DYS002ls_audit, which is compared too
  archive_vs_set_sql generate --db URL [--ledger standard|wide] [--live-rows N] [--history-rows N]
                              [--mix full|balances] [--seed N] [--unanalysed]
      adds live and history rows to a database, given the schema first if it has no dzz001 (an SQLite
      file is made if missing; a PostgreSQL database must exist); --ledger wide: the wide ledger's layout
      and companies, mix balances unless given (rows added to a database must be of the ledger it was
      made for); --unanalysed (postgresql, a database without the schema): autovacuum off for every table
      and the index on DYS002 (CGSH, CKJN) before any row
  archive_vs_set_sql set-based --db URL --company CODE [--steps LIST|all]
      the set-based archive of one company; prints "step NAME SECONDS" and "moved TABLE ROWS" lines
  archive_vs_set_sql compare --a URL --b URL [--steps LIST|all] [--ledger standard|wide]
      whether two databases hold the same rows in the tables those steps decide, in the untouched ones,
      and in the ledger's own (the wide ledger's audit table)
steps: balance, notes, invoices, claims, dated
)";

// Returns the exit status 2 so that callers can write "return Usage(...)". It is also used for
// databases that cannot be opened, to keep them apart from a failed run or comparison, which gives
// 1.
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

// Call this after the last Take, since it treats whatever is left as unknown. The result is 0 when
// nothing is left, so "if (int bad = ...)" goes on only with a clean list.
int Leftovers(const Arguments& args) {
  if (args.rest().empty()) return 0;
  return Usage("unknown argument '" + args.rest().front() + "'");
}

int GenerateCommand(Arguments& args) {
  std::optional<std::string> url = args.Take("--db");
  std::optional<std::int64_t> live = Count(args.Take("--live-rows").value_or("0"));
  std::optional<std::int64_t> history = Count(args.Take("--history-rows").value_or("0"));
  std::optional<BenchLedger> ledger = LedgerOf(args.Take("--ledger").value_or("standard"));
  std::optional<BenchMix> mix =
      MixOf(args.Take("--mix").value_or(ledger == BenchLedger::kWide ? "balances" : "full"));
  std::optional<std::int64_t> seed = Count(args.Take("--seed").value_or("1"));
  const bool unanalysed = args.TakeFlag("--unanalysed");
  if (int bad = Leftovers(args)) return bad;
  if (!url || !live || !history || !mix || !seed || !ledger) {
    return Usage("generate needs --db URL, valid numbers and a known ledger");
  }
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
  const SqlDialect dialect = sqlite ? SqlDialect::kSqlite : SqlDialect::kPostgresql;
  Result<std::string> layout = *ledger == BenchLedger::kWide ? WideLedgerScript(*catalogue, dialect) : std::string();
  Status s = !layout.ok() ? layout.status()
             : is_new     ? (*db)->ExecuteScript(SchemaScript(*catalogue, dialect) + *layout +
                                                 (unanalysed ? NeverAnalysedSetupScript(*catalogue) : ""))
                          : Status::Ok();
  BenchDataSize size = {*live, *mix, static_cast<std::uint64_t>(*seed),
                        *ledger == BenchLedger::kWide ? BenchCompanySet::kTwo : BenchCompanySet::kMixed, *ledger};
  Result<TableCounts> written = TableCounts{};
  if (s.ok() && *live > 0) written = WriteBenchLiveData(**db, size);
  size.rows = *history;
  if (s.ok() && written.ok() && *history > 0) written = WriteBenchHistoryData(**db, size);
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
  // The dialect follows from the URL alone: anything that does not begin with "sqlite:" is treated
  // as PostgreSQL.
  Result<SetBasedRun> run = RunSetBasedArchive(
      **db, *catalogue, url->starts_with("sqlite:") ? SqliteSetBasedDialect() : PostgresqlSetBasedDialect(), *company,
      *steps);
  if (!run.ok()) {
    std::cerr << "archive_vs_set_sql: set-based archive of company " << *company
              << " failed, rolled back: " << run.status().message() << "\n";
    return 1;
  }
  for (const StepRun& step : run->steps) {
    // RunSide reads these lines word by word, so their shape is a contract between the two: kind,
    // name, number. A name with a space in it would shift the words that follow.
    std::printf("step %s %.6f\n", std::string(StepName(step.step)).c_str(), step.seconds);
    for (const MovedRows& m : step.moved)
      std::printf("moved %s %lld\n", m.table.c_str(), static_cast<long long>(m.rows));
  }
  // The dash fills the place of the name, which keeps this line in the same three-word shape as
  // the others.
  std::printf("commit - %.6f\n", run->commit_seconds);
  return 0;
}

int CompareCommand(Arguments& args) {
  std::optional<std::string> a = args.Take("--a");
  std::optional<std::string> b = args.Take("--b");
  std::optional<std::vector<ArchiveStep>> steps = StepsOf(args.Take("--steps").value_or("all"));
  std::optional<BenchLedger> ledger = LedgerOf(args.Take("--ledger").value_or("standard"));
  if (int bad = Leftovers(args)) return bad;
  if (!a || !b || !steps || !ledger) return Usage("compare needs --a URL, --b URL, known steps and a known ledger");
  std::optional<Catalogue> catalogue = LoadCatalogue();
  if (!catalogue) return 1;
  Result<std::unique_ptr<Connection>> in_a = Open(*a);
  Result<std::unique_ptr<Connection>> in_b = Open(*b);
  if (!in_a.ok() || !in_b.ok()) return Usage("cannot open both databases");
  Result<TableComparison> c = CompareTables(**in_a, **in_b, *catalogue, ComparedTables(*catalogue, *steps, *ledger));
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
  std::optional<BenchLedger> ledger = LedgerOf(args.Take("--ledger").value_or("standard"));
  if (!ledger) return Usage("--ledger is standard or wide");
  settings.ledger = *ledger;
  if (settings.ledger == BenchLedger::kWide) {
    // As the ledger it stands for: two companies, its balances, nothing in
    // the history tables.
    settings.companies = {"01", "02"};
    settings.mix = BenchMix::kBalancesOnly;
    settings.history_rows = 0;
  }
  const bool quick = args.TakeFlag("--quick");
  if (quick) {
    settings.live_rows = 2000;
    settings.history_rows = std::min<std::int64_t>(settings.history_rows, 2000);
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
  std::optional<BenchMix> mix = MixOf(args.Take("--mix").value_or(settings.mix == BenchMix::kFull ? "full" : "balances"));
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
  // Taken out before the command is looked for, so --help works in any position, also after a
  // command, and nothing else is run.
  if (args.TakeFlag("--help")) {
    std::cout << kUsage;
    return 0;
  }
  std::optional<std::string> command = args.TakeCommand();
  // No command means the benchmark itself. The three commands below are also what the benchmark
  // runs as children, so their options and output must stay in step with the Benchmark class.
  if (!command) return BenchmarkCommand(args);
  if (*command == "generate") return GenerateCommand(args);
  if (*command == "set-based") return SetBasedCommand(args);
  if (*command == "compare") return CompareCommand(args);
  return Usage("unknown command '" + *command + "'");
}
