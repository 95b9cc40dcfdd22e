// Times `ys007 archive --all-companies` with the companies one after another
// against the same with several of them archived side by side (--jobs), and
// both against the companies archived apart, on PostgreSQL.
//
//   companies_side_by_side [--rows-per-company N] [--reps N] [--jobs-list LIST] [--seed N]
//                          [--server URL] [--work-dir DIR] [--json PATH] [--ys007 PATH] [--quick]
//
// In one sitting it generates a ledger of eight equal companies
// (bench/support/bench_data.h, BenchCompanySet::kEightEqual), analysed, and
// then, --reps times, for each --jobs value in turn on a fresh copy of it,
// and for the companies apart on eight fresh copies:
//
//   measured     jobs N: ys007 archive --db COPY --all-companies --jobs N --quiet --json REPORT,
//                the whole process, wall clock;
//                apart: eight ys007 archive --db COPY_C --company C --quiet --json REPORT_C started
//                at once, one for each company C on a copy of its own, from the start of the
//                first to the end of the last
//   checked      every process exited with 0, every company's run in its report succeeded and
//                moved rows; after each repetition the copies of every --jobs value hold the same
//                rows in every table (bench/support/table_digest.h), and each company moved apart,
//                pair by pair, the rows it moved in the first --jobs value's run
//   watched      with N > 1, and apart, the sessions of the copies every 10 ms
//                (bench/support/lock_watch.h): whether one of the run's sessions waited for a
//                lock, and for which, and what the active sessions were doing (running, or
//                waiting for what)
//
// The companies apart share the server and nothing else: no table, no
// client process. Their time is how far eight independent archives go side
// by side on this server and machine at all, the most any --jobs value can
// reach; what --jobs 8 falls short of it is what the companies' runs in one
// database and one process cost each other.
//
// Before each run's clock starts, a checkpoint writes out what making its
// copies left in the WAL, so that eight copies cost the run apart no more
// than one costs a --jobs value.
//
// The sides take turns to go first, so that none always finds the server's
// and the system's caches as another left them. The figures are the median,
// least and most wall time of each side, and the ratio of the first --jobs
// value's median to each side's. A lock wait is no failure of the run, but
// companies that should run side by side and wait for each other do not: it
// is printed with what was waited for, and the statements of the waiting and
// the blocking session.
//
// The databases are those of one server (--server, the tests'
// $YS007_TEST_POSTGRESQL, or a throw-away one of its own, as
// scripts/with-postgres makes them); a copy is a database made from another
// as its template.
//
// Exit status: 0 when every run succeeded and every comparison agreed, 1
// otherwise, 2 for bad arguments or a database server that cannot be reached.
#include <algorithm>
#include <chrono>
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
#include <thread>
#include <vector>

#include "bench/support/arguments.h"
#include "bench/support/bench_data.h"
#include "bench/support/child_process.h"
#include "bench/support/engine.h"
#include "bench/support/figures.h"
#include "bench/support/lock_watch.h"
#include "bench/support/postgresql_server.h"
#include "bench/support/table_digest.h"
#include "catalogue/catalogue.h"
#include "host/database_url.h"
#include "host/schema_script.h"

namespace ys007::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kLockSampleInterval{10};

struct Settings {
  std::int64_t rows_per_company = 125'000;
  int reps = 3;
  std::vector<int> jobs = {1, 8};
  std::uint64_t seed = 1;
  fs::path work_dir = fs::temp_directory_path() / "ys007-bench-companies";
  fs::path json;
  std::string ys007 = YS007_BINARY;
};

// A lock wait seen during one run.
struct SeenWait {
  int rep = 0;
  LockWait wait;
};

// What a report of the program says one company's run did.
struct CompanyRun {
  double seconds = 0;
  // Per pair, by its live table: the rows deleted from it and inserted into its history.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> moved;

  std::int64_t Inserted() const {
    std::int64_t rows = 0;
    for (const auto& [live, rows_of_pair] : moved) rows += rows_of_pair.second;
    return rows;
  }
};
using CompanyRuns = std::map<std::string, CompanyRun>;  // by company code

// One --jobs value's runs, or those of the companies apart.
struct Side {
  int jobs = 0;       // of a --jobs value
  bool apart = false;  // each company by a process of its own, on a copy of its own
  std::vector<CompanyRuns> companies;         // per repetition, from the reports
  std::vector<double> seconds;               // per repetition, the whole process
  std::vector<double> slowest_company;       // per repetition, the longest company run of its report
  std::vector<double> companies_sum;         // per repetition, the companies' runs added up
  std::vector<int> exit_statuses;            // per repetition
  std::int64_t lock_samples = 0;             // in all repetitions
  std::int64_t lock_samples_with_a_wait = 0;  // of those
  int most_sessions = 0;                     // seen in one sample, in any repetition
  std::map<std::string, std::int64_t> active;  // what its active sessions were doing, in all repetitions
  std::vector<SeenWait> waits;               // each kind once per repetition

  // "jobs 8" or "apart".
  std::string Name() const { return apart ? "apart" : "jobs " + std::to_string(jobs); }
  // One company after another has nobody to wait for.
  bool Watched() const { return apart || jobs != 1; }
};

struct Results {
  std::vector<Side> sides;  // in the order of --jobs-list, then the companies apart
  std::map<std::string, std::int64_t> live_by_table;
  std::map<std::string, std::int64_t> moved_by_company;  // from the first run's report
  int comparisons = 0;  // of the tables of the --jobs values' copies
  int agreements = 0;
  int companies_compared = 0;  // the rows each company moved apart against the first --jobs value's
  int companies_same = 0;
  std::vector<std::string> problems;

  std::int64_t Live() const {
    std::int64_t rows = 0;
    for (const auto& [table, n] : live_by_table) rows += n;
    return rows;
  }
  std::int64_t Moved() const {
    std::int64_t rows = 0;
    for (const auto& [company, n] : moved_by_company) rows += n;
    return rows;
  }
  // The first side's median over this side's.
  double Ratio(const Side& side) const {
    return Median(sides.front().seconds) / std::max(Median(side.seconds), 1e-9);
  }
};

// The load on the machine now, as /proc/loadavg has it: "0.08 2.55 3.75".
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

class Benchmark {
 public:
  Benchmark(Settings settings, Engine& engine, const Catalogue& catalogue, std::string server_url)
      : settings_(std::move(settings)), engine_(engine), catalogue_(catalogue), server_url_(std::move(server_url)) {}

  int Run() {
    Results results;
    for (int jobs : settings_.jobs) {
      Side side;
      side.jobs = jobs;
      results.sides.push_back(std::move(side));
    }
    Side apart;
    apart.apart = true;
    results.sides.push_back(std::move(apart));
    const std::string load_at_start = LoadAverage();
    const std::string server = ServerDescription();
    if (Status s = Generate(results); !s.ok()) {
      std::cerr << "companies_side_by_side: generating the ledger failed: " << s.message() << "\n";
      engine_.Remove(source_);
      return 1;
    }
    for (int rep = 0; rep < settings_.reps; ++rep) Repetition(rep, results);
    engine_.Remove(source_);
    Print(results, load_at_start, server);
    WriteJson(results, load_at_start, server);
    bool ok = results.problems.empty() && results.agreements == results.comparisons &&
              results.companies_same == results.companies_compared;
    for (const Side& side : results.sides) {
      for (int status : side.exit_statuses) ok = ok && status == 0;
    }
    return ok ? 0 : 1;
  }

 private:
  std::string CopyName(int jobs) const { return "side-jobs-" + std::to_string(jobs); }
  std::string ReportPath(int jobs) const {
    return (settings_.work_dir / ("report-jobs-" + std::to_string(jobs) + ".json")).string();
  }
  std::string ApartCopyName(const std::string& company) const { return "side-apart-" + company; }
  std::string ApartReportPath(const std::string& company) const {
    return (settings_.work_dir / ("report-apart-" + company + ".json")).string();
  }
  // Each process apart has its own folder, for its own standard output and error.
  fs::path ApartFolder(const std::string& company) const { return settings_.work_dir / ("apart-" + company); }

  static std::vector<std::string> Companies() {
    std::vector<std::string> codes;
    for (const BenchCompany& co : BenchCompanies(BenchCompanySet::kEightEqual)) codes.push_back(co.code);
    return codes;
  }

  // "PostgreSQL 17.5, shared_buffers 128MB, wal_buffers 4MB, max_connections 200", or what of it the server
  // tells: the WAL's buffers decide much of how far runs side by side get.
  std::string ServerDescription() const {
    Result<std::unique_ptr<Connection>> db = OpenDatabase(server_url_, DatabaseOptions{});
    if (!db.ok()) return "PostgreSQL";
    std::string text;
    Result<Statement*> settings = (*db)->Prepare(
        "SELECT 'PostgreSQL ' || current_setting('server_version') || ', shared_buffers ' || "
        "current_setting('shared_buffers') || ', wal_buffers ' || current_setting('wal_buffers') || "
        "', max_connections ' || current_setting('max_connections')");
    if (settings.ok()) {
      (*settings)->Query({}, [&text](SharedRow row) { text = std::string(row->at(0).bytes()); }).IgnoreError();
    }
    return text.empty() ? "PostgreSQL" : text;
  }

  // The ledger, written by this process into a database of its own, then
  // analysed: every copy then starts with the same statistics, whether
  // autovacuum got to the original before the copy or not. The connection
  // goes before the first copy, which needs the original without sessions.
  Status Generate(Results& results) {
    source_ = "companies-8-" + std::to_string(settings_.rows_per_company) + "-s" + std::to_string(settings_.seed);
    std::cout << "generating " << source_ << " ..." << std::flush;
    const auto start = std::chrono::steady_clock::now();
    if (Status s = engine_.Create(source_); !s.ok()) return s;
    Result<std::unique_ptr<Connection>> db = OpenDatabase(engine_.UrlOf(source_), DatabaseOptions{});
    if (!db.ok()) return db.status();
    if (Status s = (*db)->ExecuteScript(SchemaScript(catalogue_, SqlDialect::kPostgresql)); !s.ok()) return s;
    Result<TableCounts> written = WriteBenchLiveData(
        **db, {settings_.rows_per_company * 8, BenchMix::kFull, settings_.seed, BenchCompanySet::kEightEqual});
    if (!written.ok()) return written.status();
    if (Status s = (*db)->ExecuteScript("VACUUM ANALYZE"); !s.ok()) return s;
    results.live_by_table = *written;
    std::cout << " " << Fixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1)
              << " s\n";
    return Status::Ok();
  }

  void Repetition(int rep, Results& results) {
    std::cout << "repetition " << rep + 1 << " of " << settings_.reps << ":" << std::flush;
    // Turns: each value goes first in its share of the repetitions.
    const std::size_t n = results.sides.size();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i) order.push_back((i + static_cast<std::size_t>(rep)) % n);
    for (std::size_t i : order) {
      Side& side = results.sides[i];
      if (side.apart) {
        RunApart(rep, side, results);
      } else {
        RunSide(rep, side, results);
      }
      Summarise(side.companies.back(), side);
      if (results.moved_by_company.empty()) {
        for (const auto& [company, run] : side.companies.back()) results.moved_by_company[company] = run.Inserted();
      }
      std::cout << " " << side.Name() << " " << Fixed(side.seconds.back(), 2) << " s" << std::flush;
    }
    const bool same = Compare(rep, results);
    const bool same_moved = CompareApart(rep, results);
    std::cout << (same ? ", same rows" : ", DIFFERENT ROWS")
              << (same_moved ? ", the same rows moved apart\n" : ", OTHER ROWS MOVED APART\n");
    for (const Side& side : results.sides) {
      if (!side.apart) engine_.Remove(CopyName(side.jobs));
    }
    for (const std::string& company : Companies()) engine_.Remove(ApartCopyName(company));
  }

  // The copies were just written, each with the WAL of all its pages: a
  // checkpoint now keeps that writing out of the run that follows, which
  // would otherwise pay for eight copies apart and for one with --jobs. A
  // server that refuses it (a user without the right) runs without.
  void Checkpoint() const {
    Result<std::unique_ptr<Connection>> db = OpenDatabase(server_url_, DatabaseOptions{});
    if (db.ok()) (*db)->ExecuteScript("CHECKPOINT").IgnoreError();
  }

  // A run that could not start: no time and no report, and the repetition goes on.
  static void NotRun(const std::string& label, const Status& why, Side& side, Results& results) {
    results.problems.push_back(label + ": " + why.message());
    side.seconds.push_back(0);
    side.exit_statuses.push_back(-1);
    side.companies.emplace_back();
  }

  // A watch of `databases`, from a connection to the one of `url`; null, and a problem, when it does not start.
  static std::unique_ptr<LockWatch> StartWatch(const std::string& url, const std::vector<std::string>& databases,
                                               const std::string& label, Results& results) {
    Result<std::unique_ptr<LockWatch>> started = LockWatch::Start(url, kLockSampleInterval, databases);
    if (started.ok()) return std::move(started).value();
    results.problems.push_back(label + ": the lock watch did not start: " + started.status().message());
    return nullptr;
  }

  void Watched(int rep, const std::string& label, LockWatch& watch, Side& side, Results& results) {
    const LockWatchReport seen = watch.Stop();
    side.lock_samples += seen.samples;
    side.lock_samples_with_a_wait += seen.samples_with_a_wait;
    for (const auto& [doing, count] : seen.active) side.active[doing] += count;
    side.most_sessions = std::max(side.most_sessions, seen.most_sessions);
    for (const LockWait& w : seen.waits) side.waits.push_back({rep + 1, w});
    if (!seen.error.ok()) results.problems.push_back(label + ": the lock watch stopped: " + seen.error.message());
  }

  // A run that failed: its standard error names why; with every company's
  // complaint in it, the start of it is enough here.
  static std::string WhyFailed(const ChildRun& run) {
    std::string said = run.err.empty() ? run.out : run.err;
    std::replace(said.begin(), said.end(), '\n', ' ');
    if (said.size() > 600) said = said.substr(0, 600) + " ...";
    return "ys007 archive exited with " + std::to_string(run.exit_status) + ": " + said;
  }

  void RunSide(int rep, Side& side, Results& results) {
    const std::string copy = CopyName(side.jobs);
    const std::string label = "jobs " + std::to_string(side.jobs) + ", repetition " + std::to_string(rep + 1);
    if (Status copied = engine_.Copy(source_, copy); !copied.ok()) {
      NotRun(label, copied, side, results);
      return;
    }
    Checkpoint();
    const std::string url = engine_.UrlOf(copy);
    std::unique_ptr<LockWatch> watch;
    if (side.Watched()) watch = StartWatch(url, {copy}, label, results);
    const std::string report_path = ReportPath(side.jobs);
    fs::remove(report_path);
    const ChildRun run = RunChild({settings_.ys007, "archive", "--db", url, "--all-companies", "--jobs",
                                   std::to_string(side.jobs), "--quiet", "--json", report_path},
                                  settings_.work_dir);
    if (watch) Watched(rep, label, *watch, side, results);
    side.seconds.push_back(run.seconds);
    side.exit_statuses.push_back(run.exit_status);
    if (run.exit_status != 0) results.problems.push_back(label + ": " + WhyFailed(run));
    side.companies.push_back(ReadReport(report_path, label, Companies(), results));
  }

  // The companies at the same moment, each archived by a process of its own
  // on a copy of the ledger of its own: they share the server and nothing
  // else, neither a table nor a client, so no --jobs value can do better on
  // this server and machine. The time runs from the start of the first
  // process to the end of the last; the processes are started from threads
  // of this one, the first a thread's start after the clock's.
  void RunApart(int rep, Side& side, Results& results) {
    const std::string label = "apart, repetition " + std::to_string(rep + 1);
    const std::vector<std::string> companies = Companies();
    std::vector<std::string> copies;
    for (const std::string& company : companies) {
      copies.push_back(ApartCopyName(company));
      std::error_code made;
      fs::create_directories(ApartFolder(company), made);
      Status copied = made ? Status::InvalidArgument("cannot make " + ApartFolder(company).string() + ": " +
                                                     made.message())
                           : engine_.Copy(source_, copies.back());
      if (!copied.ok()) {
        NotRun(label, copied, side, results);
        return;
      }
    }
    Checkpoint();
    std::unique_ptr<LockWatch> watch = StartWatch(engine_.UrlOf(copies.front()), copies, label, results);
    std::vector<std::vector<std::string>> commands;
    for (std::size_t i = 0; i < companies.size(); ++i) {
      const std::string report_path = ApartReportPath(companies[i]);
      fs::remove(report_path);
      commands.push_back({settings_.ys007, "archive", "--db", engine_.UrlOf(copies[i]), "--company", companies[i],
                          "--quiet", "--json", report_path});
    }
    std::vector<ChildRun> runs(companies.size());
    const auto start = std::chrono::steady_clock::now();
    {
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < companies.size(); ++i) {
        threads.emplace_back([&, i] { runs[i] = RunChild(commands[i], ApartFolder(companies[i])); });
      }
      for (std::thread& t : threads) t.join();
    }
    side.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (watch) Watched(rep, label, *watch, side, results);
    int status = 0;
    CompanyRuns all;
    for (std::size_t i = 0; i < companies.size(); ++i) {
      const std::string of = label + ", company " + companies[i];
      if (runs[i].exit_status != 0) {
        results.problems.push_back(of + ": " + WhyFailed(runs[i]));
        if (status == 0) status = runs[i].exit_status;
      }
      all.merge(ReadReport(ApartReportPath(companies[i]), of, {companies[i]}, results));
    }
    side.exit_statuses.push_back(status);
    side.companies.push_back(std::move(all));
  }
  // What the program's report says of each company: the companies must be
  // `expected`, and each one's run must have succeeded and moved rows, or the
  // time would be that of less work.
  CompanyRuns ReadReport(const std::string& path, const std::string& label, const std::vector<std::string>& expected,
                         Results& results) {
    std::ifstream in(path);
    const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    if (report.is_discarded() || !report.contains("runs")) {
      results.problems.push_back(label + ": no readable report in " + path);
      return {};
    }
    CompanyRuns runs;
    for (const nlohmann::json& run : report["runs"]) {
      const std::string company = run.value("company", "");
      CompanyRun& of = runs[company];
      of.seconds = run.value("seconds", 0.0);
      for (const nlohmann::json& pair : run.value("pairs", nlohmann::json::array())) {
        of.moved[pair.value("live", std::string())] = {pair.value("deleted", std::int64_t{0}),
                                                       pair.value("inserted", std::int64_t{0})};
      }
      if (run.value("exit_status", -1) != 0) {
        results.problems.push_back(label + ": company " + company + ": " + run.value("outcome", std::string("?")));
      } else if (of.Inserted() == 0) {
        results.problems.push_back(label + ": company " + company + " moved no rows");
      }
      if (std::find(expected.begin(), expected.end(), company) == expected.end()) {
        results.problems.push_back(label + ": a run of company " + company + " that was not asked for");
      }
    }
    for (const std::string& company : expected) {
      if (!runs.count(company)) results.problems.push_back(label + ": no run of company " + company + " in the report");
    }
    return runs;
  }

  // The companies' own times of a repetition's run: the longest, and all of them added up.
  static void Summarise(const CompanyRuns& runs, Side& side) {
    double slowest = 0, sum = 0;
    for (const auto& [company, run] : runs) {
      slowest = std::max(slowest, run.seconds);
      sum += run.seconds;
    }
    side.slowest_company.push_back(slowest);
    side.companies_sum.push_back(sum);
  }

  // Every copy of the repetition against the first --jobs value's.
  bool Compare(int rep, Results& results) {
    bool same = true;
    const std::string first = CopyName(results.sides.front().jobs);
    Result<std::unique_ptr<Connection>> a = OpenDatabase(engine_.UrlOf(first), DatabaseOptions{});
    for (std::size_t i = 1; i < results.sides.size(); ++i) {
      if (results.sides[i].apart) continue;  // each of its copies holds one company's archive only
      ++results.comparisons;
      const std::string other = CopyName(results.sides[i].jobs);
      const std::string label = "repetition " + std::to_string(rep + 1) + ", " + first + " against " + other;
      Result<std::unique_ptr<Connection>> b = OpenDatabase(engine_.UrlOf(other), DatabaseOptions{});
      if (!a.ok() || !b.ok()) {
        results.problems.push_back(label + ": cannot open " + (a.ok() ? b.status() : a.status()).message());
        same = false;
        continue;
      }
      Result<TableComparison> c = CompareTables(**a, **b, catalogue_, SchemaTables(catalogue_));
      if (!c.ok()) {
        results.problems.push_back(label + ": comparing failed: " + c.status().message());
        same = false;
        continue;
      }
      if (c->same()) {
        ++results.agreements;
        continue;
      }
      same = false;
      for (std::size_t d = 0; d < c->differing_a.size(); ++d) {
        results.problems.push_back(label + ": " + c->differing_a[d].table + " differs (" +
                                   std::to_string(c->differing_a[d].rows) + " against " +
                                   std::to_string(c->differing_b[d].rows) + " rows)");
      }
    }
    return same;
  }

  // What each company moved apart against what it moved in the first
  // --jobs value's run of the same repetition, pair by pair.
  bool CompareApart(int rep, Results& results) {
    const CompanyRuns& first = results.sides.front().companies[static_cast<std::size_t>(rep)];
    bool same = true;
    for (const Side& side : results.sides) {
      if (!side.apart) continue;
      const CompanyRuns& apart = side.companies[static_cast<std::size_t>(rep)];
      for (const std::string& company : Companies()) {
        ++results.companies_compared;
        const auto a = first.find(company), b = apart.find(company);
        if (a != first.end() && b != apart.end() && a->second.moved == b->second.moved) {
          ++results.companies_same;
          continue;
        }
        same = false;
        std::string why = a == first.end() || b == apart.end() ? "no report to compare" : Difference(a->second, b->second);
        results.problems.push_back("repetition " + std::to_string(rep + 1) + ", company " + company + " apart against " +
                                   results.sides.front().Name() + ": " + why);
      }
    }
    return same;
  }

  // "DYS002: 144 deleted, 144 inserted against 140 deleted, 140 inserted"
  // for the first pair that differs.
  static std::string Difference(const CompanyRun& a, const CompanyRun& b) {
    auto of = [](const CompanyRun& run, const std::string& live) {
      const auto found = run.moved.find(live);
      if (found == run.moved.end()) return std::string("no such pair");
      return std::to_string(found->second.first) + " deleted, " + std::to_string(found->second.second) + " inserted";
    };
    std::vector<std::string> pairs;
    for (const auto& [live, rows] : a.moved) pairs.push_back(live);
    for (const auto& [live, rows] : b.moved) pairs.push_back(live);
    for (const std::string& live : pairs) {
      if (of(a, live) != of(b, live)) return live + ": " + of(a, live) + " against " + of(b, live);
    }
    return "the same pairs";
  }

  static std::string Spread(const std::vector<double>& v) {
    return Fixed(Median(v), 2) + " [" + Fixed(Min(v), 2) + "-" + Fixed(Max(v), 2) + "]";
  }

  // Each kind of wait once, its samples added up and its sessions the most
  // of any repetition, with the repetitions it was seen in.
  struct WaitOfAll {
    LockWait wait;
    std::vector<int> reps;
    std::string Repetitions() const {
      std::string text = reps.size() == 1 ? "repetition" : "repetitions";
      for (std::size_t i = 0; i < reps.size(); ++i) text += (i ? ", " : " ") + std::to_string(reps[i]);
      return text;
    }
  };
  static std::vector<WaitOfAll> WaitsOfAllRepetitions(const Side& side) {
    std::vector<WaitOfAll> kinds;
    for (const SeenWait& w : side.waits) {
      auto found = std::find_if(kinds.begin(), kinds.end(), [&w](const WaitOfAll& kind) {
        return kind.wait.relation == w.wait.relation && kind.wait.lock_type == w.wait.lock_type &&
               kind.wait.mode == w.wait.mode;
      });
      if (found == kinds.end()) {
        kinds.push_back({w.wait, {w.rep}});
        continue;
      }
      found->wait.samples += w.wait.samples;
      found->wait.sessions = std::max(found->wait.sessions, w.wait.sessions);
      found->reps.push_back(w.rep);
    }
    return kinds;
  }

  static std::string LockWaitsSummary(const Side& side) {
    if (!side.Watched()) return "not watched";
    if (side.lock_samples == 0) return "no samples";
    if (side.waits.empty()) return "none in " + std::to_string(side.lock_samples) + " samples";
    return "SEEN in " + std::to_string(side.lock_samples_with_a_wait) + " of " + std::to_string(side.lock_samples) +
           " samples";
  }

  void Print(const Results& results, const std::string& load, const std::string& server) const {
    const std::size_t companies = BenchCompanies(BenchCompanySet::kEightEqual).size();
    std::cout << "\nys007 archive --all-companies, companies side by side: " << server << "; " << companies
              << " companies x " << settings_.rows_per_company << " live rows (" << results.Live() << " in all, "
              << (results.moved_by_company.empty() ? "?" : std::to_string(results.Moved())) << " move), seed "
              << settings_.seed << ", " << settings_.reps << (settings_.reps == 1 ? " repetition" : " repetitions")
              << "; load average at the start " << load << ", " << std::thread::hardware_concurrency() << " cores\n\n";
    std::printf("%-6s %26s %9s %20s %20s %9s %9s  %s\n", "jobs", "wall s med [min-max]", "ratio", "slowest company s",
                "companies' sum s", "exit 0", "sessions", "lock waits");
    for (const Side& side : results.sides) {
      int succeeded = 0;
      for (int status : side.exit_statuses) succeeded += status == 0 ? 1 : 0;
      std::printf("%-6s %26s %9.2f %20s %20s %9s %9s  %s\n",
                  side.apart ? "apart" : std::to_string(side.jobs).c_str(), Spread(side.seconds).c_str(),
                  results.Ratio(side), Fixed(Median(side.slowest_company), 2).c_str(),
                  Fixed(Median(side.companies_sum), 2).c_str(),
                  (std::to_string(succeeded) + " of " + std::to_string(side.exit_statuses.size())).c_str(),
                  side.Watched() ? std::to_string(side.most_sessions).c_str() : "-", LockWaitsSummary(side).c_str());
    }
    std::cout << "\nratio: median wall time of jobs " << results.sides.front().jobs
              << " / median wall time of the row's. apart: the " << companies
              << " companies at the same moment, each by a ys007 archive --company of its own on a copy of its own, "
                 "from the first start to the last end: how far independent archives go side by side on this "
                 "server and machine, the most --jobs could reach. slowest company and companies' sum: the "
                 "companies' own run times from the program's reports, medians of the repetitions. sessions: the "
                 "most of the run's sessions seen at once (apart: in all its copies). lock waits: in how many "
                 "samples a session of the run was seen waiting for a lock, sampled every "
              << kLockSampleInterval.count() << " ms.\n";
    std::cout << "same rows after every repetition: " << results.agreements << " of " << results.comparisons
              << " comparisons\n";
    std::cout << "each company moved apart the rows it moved in " << results.sides.front().Name()
              << "'s run of the same repetition: " << results.companies_same << " of " << results.companies_compared
              << "\n";
    std::cout << "moved rows per company:";
    for (const auto& [company, rows] : results.moved_by_company) std::cout << " " << company << " " << rows;
    std::cout << "\n";
    for (const Side& side : results.sides) {
      if (side.active.empty()) continue;
      std::vector<std::pair<std::string, std::int64_t>> doing(side.active.begin(), side.active.end());
      std::sort(doing.begin(), doing.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      std::int64_t all = 0;
      for (const auto& [what, count] : doing) all += count;
      std::cout << side.Name() << ", what the active sessions were doing (share of session samples):";
      for (std::size_t i = 0; i < doing.size() && i < 8; ++i) {
        std::cout << (i ? ", " : " ") << doing[i].first << " "
                  << Fixed(100.0 * static_cast<double>(doing[i].second) / static_cast<double>(all), 1) << "%";
      }
      std::cout << "\n";
    }
    for (const Side& side : results.sides) {
      for (const WaitOfAll& kind : WaitsOfAllRepetitions(side)) {
        const LockWait& wait = kind.wait;
        std::cout << "LOCK WAIT (" << side.Name() << ", " << kind.Repetitions() << "): " << wait.Describe()
                  << "\n  waiting: " << wait.waiting_statement << "\n  blocked by: "
                  << (wait.blocking_statement.empty() ? "(no session named by the server)" : wait.blocking_statement)
                  << "\n";
      }
    }
    for (const std::string& p : results.problems) std::cout << "PROBLEM: " << p << "\n";
  }

  void WriteJson(const Results& results, const std::string& load, const std::string& server) const {
    nlohmann::ordered_json sides = nlohmann::ordered_json::array();
    for (const Side& side : results.sides) {
      nlohmann::ordered_json waits = nlohmann::ordered_json::array();
      for (const SeenWait& w : side.waits) {
        waits.push_back({{"repetition", w.rep},
                         {"relation", w.wait.relation},
                         {"lock_type", w.wait.lock_type},
                         {"mode", w.wait.mode},
                         {"samples", w.wait.samples},
                         {"sessions", w.wait.sessions},
                         {"waiting_statement", w.wait.waiting_statement},
                         {"blocking_statement", w.wait.blocking_statement}});
      }
      sides.push_back({{"side", side.Name()},
                       {"jobs", side.apart ? nlohmann::ordered_json() : nlohmann::ordered_json(side.jobs)},
                       {"seconds", side.seconds},
                       {"median_seconds", Median(side.seconds)},
                       {"min_seconds", Min(side.seconds)},
                       {"max_seconds", Max(side.seconds)},
                       {"ratio", results.Ratio(side)},
                       {"slowest_company_seconds", side.slowest_company},
                       {"companies_sum_seconds", side.companies_sum},
                       {"exit_statuses", side.exit_statuses},
                       {"lock_samples", side.lock_samples},
                       {"lock_samples_with_a_wait", side.lock_samples_with_a_wait},
                       {"most_sessions", side.most_sessions},
                       {"active_session_samples", side.active},
                       {"lock_waits", std::move(waits)}});
    }
    const nlohmann::ordered_json document = {
        {"server", server},
        {"load_average_at_start", load},
        {"cores", std::thread::hardware_concurrency()},
        {"companies", BenchCompanies(BenchCompanySet::kEightEqual).size()},
        {"rows_per_company", settings_.rows_per_company},
        {"live_rows", results.Live()},
        {"live_rows_by_table", results.live_by_table},
        {"moved_rows", results.Moved()},
        {"moved_rows_by_company", results.moved_by_company},
        {"seed", settings_.seed},
        {"repetitions", settings_.reps},
        {"lock_sample_interval_ms", kLockSampleInterval.count()},
        {"sides", std::move(sides)},
        {"comparisons", results.comparisons},
        {"agreements", results.agreements},
        {"companies_compared_apart", results.companies_compared},
        {"companies_the_same_apart", results.companies_same},
        {"problems", results.problems}};
    std::ofstream out(settings_.json);
    out << document.dump(2) << "\n";
    std::cout << "figures written to " << settings_.json.string() << "\n";
  }

  Settings settings_;
  Engine& engine_;
  const Catalogue& catalogue_;
  std::string server_url_;
  std::string source_;
};

constexpr const char* kUsage = R"(usage:
  companies_side_by_side [--rows-per-company N] [--reps N] [--jobs-list LIST] [--seed N] [--server URL]
                         [--work-dir DIR] [--json PATH] [--ys007 PATH] [--quick]
      ys007 archive --all-companies with each --jobs value of LIST, on copies of a ledger of eight equal
      companies on PostgreSQL, and against them the eight companies apart: one ys007 archive --company for
      each at the same moment, each on a copy of its own (defaults: 125000 live rows per company,
      3 repetitions, jobs 1,8, seed 1, work folder $TMPDIR/ys007-bench-companies, figures in
      WORK/companies_side_by_side.json); the ratios and the rows each company moved apart are measured
      against the first --jobs value; --quick: a smoke run of 400 rows per company and one repetition;
      the databases are made on the server of --server URL (any database of it), else of
      $YS007_TEST_POSTGRESQL, else on a server of its own started in the work folder and stopped at the end
)";

int Usage(const std::string& problem) {
  std::cerr << "companies_side_by_side: " << problem << "\n" << kUsage;
  return 2;
}

std::optional<std::vector<int>> JobsOf(const std::string& list) {
  std::vector<int> jobs;
  for (const std::string& item : Split(list)) {
    std::optional<std::int64_t> n = Count(item);
    if (!n || *n < 1 || *n > 1000) return std::nullopt;
    if (std::find(jobs.begin(), jobs.end(), *n) != jobs.end()) return std::nullopt;
    jobs.push_back(static_cast<int>(*n));
  }
  if (jobs.empty()) return std::nullopt;
  return jobs;
}

int BenchmarkCommand(Arguments& args) {
  Settings settings;
  if (args.TakeFlag("--quick")) {
    settings.rows_per_company = 400;
    settings.reps = 1;
  }
  if (auto v = args.Take("--work-dir")) settings.work_dir = *v;
  if (auto v = args.Take("--json")) settings.json = *v;
  if (auto v = args.Take("--ys007")) settings.ys007 = *v;
  const std::optional<std::string> named_server = args.Take("--server");
  std::optional<std::int64_t> rows =
      Count(args.Take("--rows-per-company").value_or(std::to_string(settings.rows_per_company)));
  std::optional<std::int64_t> reps = Count(args.Take("--reps").value_or(std::to_string(settings.reps)));
  std::optional<std::int64_t> seed = Count(args.Take("--seed").value_or("1"));
  std::optional<std::vector<int>> jobs = JobsOf(args.Take("--jobs-list").value_or("1,8"));
  if (!args.rest().empty()) return Usage("unknown argument '" + args.rest().front() + "'");
  // Fewer rows leave a company without claims or dated rows to move.
  if (!rows || *rows < 100) return Usage("--rows-per-company needs a number of at least 100");
  if (!reps || *reps < 1 || *reps > 1000) return Usage("--reps needs a number from 1 to 1000");
  if (!seed) return Usage("--seed needs a number");
  if (!jobs || jobs->size() < 2) return Usage("--jobs-list needs two or more different numbers from 1 to 1000");
  settings.rows_per_company = *rows;
  settings.reps = static_cast<int>(*reps);
  settings.seed = static_cast<std::uint64_t>(*seed);
  settings.jobs = *jobs;
  if (settings.json.empty()) settings.json = settings.work_dir / "companies_side_by_side.json";
  if (!fs::exists(settings.ys007)) return Usage("no ys007 program at " + settings.ys007 + " (give --ys007 PATH)");

  std::error_code error;
  fs::create_directories(settings.work_dir, error);
  if (error) return Usage("cannot make the work folder " + settings.work_dir.string() + ": " + error.message());
  Result<std::unique_ptr<PostgresqlServer>> server =
      PostgresqlServer::Reach(named_server, settings.work_dir / "postgresql");
  if (!server.ok()) {
    std::cerr << "companies_side_by_side: " << server.status().message() << "\n";
    return 2;
  }
  Result<std::unique_ptr<Engine>> engine = MakeEngine("postgresql", settings.work_dir, (*server)->url());
  if (!engine.ok()) {
    std::cerr << "companies_side_by_side: " << engine.status().message() << "\n";
    return 2;
  }
  Result<Catalogue> catalogue = Catalogue::LoadBuiltIn();
  if (!catalogue.ok()) {
    std::cerr << "companies_side_by_side: the built-in catalogue is broken: " << catalogue.status().message() << "\n";
    return 1;
  }
  Benchmark benchmark(std::move(settings), **engine, *catalogue, (*server)->url());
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
  return BenchmarkCommand(args);
}
