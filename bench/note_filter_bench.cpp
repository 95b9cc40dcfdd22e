// Times the exclusion filter of the note step, and the archive run around it,
// on an SQLite file.
//
//   note_filter_bench [--notes N] [--excluded M] [--general] [--db PATH]
//
// Builds a database with N settled notes of one company, M of them not used
// up (no usage rows) and the others used up (one usage row each). Then it
// reads the notes into the note row set, builds the exclusion list the way
// the step does ("1=1" and one "cpjh <> '...'" per excluded note), and times
// setfilter with filter; then it presses the archive button once and times
// the whole run. --general adds a conjunct that the set lookup does not
// recognise, so the filter is evaluated comparison by comparison instead.
#include <chrono>
#include <cstdio>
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
#include "platform/data/filter_expression.h"
#include "platform/data/row_set.h"

namespace {

// Note i of the company: "N<i>", with a quote in every seventh number.
std::string NoteNumber(long i) { return (i % 7 == 0 ? "N'" : "N") + std::to_string(i); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ys007;
  using bench::Arg;
  const long notes = Arg(argc, argv, "--notes", 30000);
  const long excluded = Arg(argc, argv, "--excluded", 15000);
  const bool general = bench::Flag(argc, argv, "--general");
  std::optional<bench::Setup> setup = bench::FreshDatabase(argc, argv, "/tmp/ys007_note_filter_bench.sqlite");
  if (!setup) return 1;
  const Catalogue& catalogue = setup->catalogue;
  Connection& c = *setup->db;
  // The first `excluded` notes have no usage; the others are used up.
  const std::string number = "CASE WHEN i % 7 = 0 THEN 'N''' ELSE 'N' END || i";
  Status s = c.ExecuteScript(
      "BEGIN;" + SqliteSchemaScript(catalogue) + "INSERT INTO dzz001 VALUES ('01', '2026', '11');" +
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(notes - 1) +
      ") INSERT INTO DYS005 (CGSH, CPJH, NHPJE, lhxbs) SELECT '01', " + number + ", '125.50', 1 FROM n;" +
      "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(excluded) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(notes - 1) + ") INSERT INTO DYS021 (CGSH, CPJH, CFPH, NFPJE, DCZRQ) SELECT '01', " + number +
      ", 'F1', '125.50', '2025-06-30 12:00:00' FROM n;" + "COMMIT;");
  if (!s.ok()) {
    std::cerr << s.message() << "\n";
    return 1;
  }

  // The filter alone, on the note row set as the step reads it.
  Transaction sqlca(c);
  RowSet dw_3(*catalogue.Find("d_ys007_dys005"));
  dw_3.SetTransObject(sqlca);
  const Value company[] = {Value::Text("01")};
  if (!dw_3.Retrieve(company).ok() || dw_3.RowCount() != notes) {
    std::cerr << "reading the notes failed\n";
    return 1;
  }
  std::string filter = general ? "1=1 and not 1=2" : "1=1";
  for (long i = 0; i < excluded; ++i) filter += " and cpjh <> " + FilterTextLiteral(NoteNumber(i));
  auto start = std::chrono::steady_clock::now();
  if (!dw_3.SetFilter(filter).ok()) {
    std::cerr << "the filter does not compile\n";
    return 1;
  }
  dw_3.Filter().IgnoreError();
  const double filter_seconds = SecondsSince(start);
  const std::int64_t remaining = dw_3.RowCount();
  const std::int64_t filtered = dw_3.BufferCountForTest(Buffer::kFilter);
  sqlca.Rollback().IgnoreError();

  // The whole run, the filter within it.
  std::ostringstream shown;
  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text("01");
  globals.gs_tsxx = Value::Text("bench");
  ConsoleHost host(c, globals, shown);
  std::optional<bench::ArchiveModule> module = bench::LoadArchiveWindow(host);
  if (!module) return 1;
  start = std::chrono::steady_clock::now();
  ModuleRuntime::CallResult run = module->runtime->Call(*module->window->FindControl("cb_1"), kClickedEvent);
  const double run_seconds = SecondsSince(start);

  auto count = [&](const char* table) {
    std::int64_t n = -1;
    auto statement = c.Prepare(std::string("SELECT count(*) FROM ") + table);
    if (statement.ok()) {
      (*statement)->Query({}, [&n](SharedRow row) { n = row->at(0).integer(); }).IgnoreError();
    }
    return n;
  };
  std::printf("settled notes          %ld\n", notes);
  std::printf("exclusions             %ld%s\n", excluded, general ? " (evaluated one by one)" : "");
  std::printf("filter seconds         %.3f (%lld pass, %lld filtered out)\n", filter_seconds,
              static_cast<long long>(remaining), static_cast<long long>(filtered));
  std::printf("outcome                %s", run.result == 1 ? shown.str().c_str() : "runtime error\n");
  std::printf("run seconds            %.3f\n", run_seconds);
  std::printf("notes moved            %lld\n", static_cast<long long>(count("DYS005ls")));
  std::printf("usage rows moved       %lld\n", static_cast<long long>(count("DYS021ls")));
  std::filesystem::remove(setup->path);
  return run.result == 1 && host.messages() == std::vector<std::string>{kArchiveSucceeded} ? 0 : 1;
}
