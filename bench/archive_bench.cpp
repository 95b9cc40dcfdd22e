// Times one archive run of the balance table on an SQLite file.
//
//   archive_bench [--move N] [--stay N] [--history N] [--db PATH]
//
// Builds a database with N rows of other years to move, rows of the current
// year that stay, and a history table that already holds rows, then presses
// the archive button once and prints what it took. The history table's size
// should not change the time: nothing reads it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "host/console_host.h"
#include "host/schema_script.h"

namespace {

std::string Fill(const std::string& table, long count, const std::string& prefix, const std::string& year) {
  std::string amounts;
  for (int i = 0; i < 42; ++i) amounts += ", '" + std::to_string(i) + ".25'";
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO " + table + " SELECT '01', '" + prefix + "' || i" + amounts + ", '" + year +
         "', 'M' || (i % 97), 'op', '2024-06-30 12:00:00', '科目名称' FROM n;";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ys007;
  using bench::Arg;
  long move = Arg(argc, argv, "--move", 200000), stay = Arg(argc, argv, "--stay", 50000);
  long history = Arg(argc, argv, "--history", 0);
  std::optional<bench::Setup> setup = bench::FreshDatabase(argc, argv, "/tmp/ys007_archive_bench.sqlite");
  if (!setup) return 1;
  const Catalogue& catalogue = setup->catalogue;
  Connection& c = *setup->db;
  Status s = c.ExecuteScript(SqliteSchemaScript(catalogue) + "INSERT INTO dzz001 VALUES ('01', '2026', '11');" +
                             Fill("DYS002", move, "old", "2024") + Fill("DYS002", stay, "now", "2026") +
                             (history > 0 ? Fill("DYS002ls", history, "hist", "2020") : ""));
  if (!s.ok()) {
    std::cerr << s.message() << "\n";
    return 1;
  }

  std::ostringstream shown;
  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text("01");
  globals.gs_tsxx = Value::Text("bench");
  ConsoleHost host(c, globals, shown);
  std::optional<bench::ArchiveModule> module = bench::LoadArchiveWindow(host);
  if (!module) return 1;
  Control* cb_1 = module->window->FindControl("cb_1");

  auto start = std::chrono::steady_clock::now();
  ModuleRuntime::CallResult run = module->runtime->Call(*cb_1, kClickedEvent);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("rows moved      %ld\n", move);
  std::printf("rows staying    %ld\n", stay);
  std::printf("history before  %ld\n", history);
  std::printf("outcome         %s", run.result == 1 ? shown.str().c_str() : "runtime error\n");
  std::printf("run seconds     %.3f\n", seconds);
  std::printf("rows per second %.0f\n", static_cast<double>(move) / seconds);
  std::printf("peak RSS MiB    %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::filesystem::remove(setup->path);
  return run.result == 1 && host.messages() == std::vector<std::string>{kArchiveSucceeded} ? 0 : 1;
}
