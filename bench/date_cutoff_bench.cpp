// Times one archive run whose work is the date cut-off transfer of the notes
// table DYS017, whose history layout differs, on an SQLite file.
//
//   date_cutoff_bench [--move N] [--stay N] [--db PATH]
//
// N notes of an earlier year move (each carried column by column into
// DYS017LS), N of the current year stay; every other table is empty. Prints
// what the run took.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "host/console_host.h"
#include "host/schema_script.h"
#include "platform/sqlite_connection.h"
#include "window/archive_window.h"

namespace {

std::string Option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) return argv[i + 1];
  }
  return fallback;
}

std::string Notes(long count, const std::string& prefix, const std::string& date) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO DYS017 (CGSH, CKHDM, CKHMC, CFPH, CPJH, NDQMZ, NTXL, NTXX, NTXJE, DCZRQ, CCZR, DPZRQ, "
         "CPZZ, NPZH) SELECT '01', 'K' || (i % 50), '客户名称', 'F' || i, '" + prefix +
         "' || i, i || '.50', 18 + i % 14, (i % 900) || '.25', i || '.25', '" + date +
         " 14:10:00', 'op', '" + date + "', '02', i FROM n;";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ys007;
  const long move = std::atol(Option(argc, argv, "--move", "40000").c_str());
  const long stay = std::atol(Option(argc, argv, "--stay", "40000").c_str());
  const std::string path = Option(argc, argv, "--db", "/tmp/ys007_date_cutoff_bench.sqlite");
  std::filesystem::remove(path);

  auto catalogue = Catalogue::LoadBuiltIn();
  auto db = SqliteConnection::Open(path, {.busy_timeout_ms = 1000, .create_if_missing = true});
  if (!catalogue.ok() || !db.ok()) {
    std::cerr << "setup failed\n";
    return 1;
  }
  Connection& c = **db;
  Status s = c.ExecuteScript(SqliteSchemaScript(*catalogue) + "INSERT INTO dzz001 VALUES ('01', '2026', '11');" +
                             Notes(move, "A", "2025-06-30") + Notes(stay, "B", "2026-06-30"));
  if (!s.ok()) {
    std::cerr << s.message() << "\n";
    return 1;
  }

  std::ostringstream shown;
  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text("01");
  globals.gs_tsxx = Value::Text("bench");
  ConsoleHost host(c, globals, shown);
  ArchiveWindow window(host, *catalogue);
  if (window.Create().result != 1) return 1;

  auto start = std::chrono::steady_clock::now();
  ScriptOutcome run = window.Cb1Clicked();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("notes moved     %ld\n", move);
  std::printf("notes staying   %ld\n", stay);
  std::printf("kept back       %zu\n", window.last_kept_back().size());
  std::printf("outcome         %s", run.result == 1 ? shown.str().c_str() : "runtime error\n");
  std::printf("run seconds     %.3f\n", seconds);
  std::printf("rows per second %.0f\n", static_cast<double>(move + stay) / seconds);
  std::printf("peak RSS MiB    %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::filesystem::remove(path);
  return window.last_outcome() == ArchiveOutcome::kCommitted ? 0 : 1;
}
