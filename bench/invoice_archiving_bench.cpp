// Times the invoice step and the detail-claim step on an SQLite file.
//
//   invoice_archiving_bench [--invoices N] [--open N] [--claims N] [--codes N] [--db PATH]
//
// Builds a database with the indexes `ys007 schema` creates: N settled
// invoices with two receipts and three lines each, open invoices with the
// same dependants that stay, and settled claims spread over a number of
// detail codes, two receipts per claim. Then it runs both steps in one
// transaction of the archive window, each called by id through the module's
// script table, commits, and prints what each took. The dependants are read
// one invoice (one detail code) at a time, so the time per invoice is what to
// watch.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/bench_setup.h"
#include "catalogue/catalogue.h"
#include "frame/entry_table.h"
#include "host/console_host.h"
#include "host/schema_script.h"
#include "platform/data/sqlite/sqlite_connection.h"

namespace {

long Arg(int argc, char** argv, const std::string& name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) return std::atol(argv[i + 1]);
  }
  return fallback;
}

std::string Numbers(long count) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) + ") ";
}

// Invoices numbered prefix || i, each with two receipts and three lines.
std::string Invoices(long count, const std::string& prefix, int settled) {
  const std::string number = "'" + prefix + "' || i";
  return Numbers(count) +
         "INSERT INTO DYS013 (DFPRQ, CFPH, CKHDM, CKHMC, CKHDM2, NHJJE, NSL, NHJSE, CPZZ, NPZBH, DPZRQ, CGSH, LHXBS, "
         "CFPBS) SELECT '2025-03-08 00:00:00', " + number + ", 'KH' || (i % 500), '客户名称', 'KH2', 1130.00, 3, "
         "130.0000, '01', i, '2025-03-08 00:00:00', '01', " + std::to_string(settled) + ", '1' FROM n;\n" +
         Numbers(count * 2) +
         "INSERT INTO DYS008 (CGSH, DCZRQ, CKHDM, CFPH, NJE, NYSJE, CCZR, LYSBS, lskbs) SELECT '01', "
         "'2025-04-08 10:20:00', 'KH' || (i % 500), '" + prefix + "' || ((i + 1) / 2), 565.00, 1130.00, '101', 1, 1 "
         "FROM n;\n" +
         Numbers(count * 3) +
         "INSERT INTO DYS014 (CFPH, CCPH, NRCDJ, NSL, NBHSE, CGSH, NRCSL) SELECT '" + prefix +
         "' || ((i + 2) / 3), 'P' || (i % 3), 100.00, 1, 333.33, '01', 1.00 FROM n;\n";
}

// Settled claims over `codes` detail codes, two receipts per claim under its code.
std::string Claims(long count, long codes) {
  const std::string code = "printf('%03d', i % " + std::to_string(codes) + ")";
  return Numbers(count) +
         "INSERT INTO DYS015 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, CMXMC, NZQJE, NYSJE, NHXBS) SELECT '01', "
         "'2025-05-06 00:00:00', '01', i, " + code + ", '明细', 800.00, 800.00, 1 FROM n;\n" +
         Numbers(count * 2) +
         "INSERT INTO DYS016 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, CMXMC, NSKJE, lysbs) SELECT '01', "
         "'2025-06-06 00:00:00', '02', i, printf('%03d', ((i + 1) / 2) % " + std::to_string(codes) +
         "), '明细', 400.00, 1 FROM n;\n";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ys007;
  const long invoices = Arg(argc, argv, "--invoices", 50000), open = Arg(argc, argv, "--open", 10000);
  const long claims = Arg(argc, argv, "--claims", 10000), codes = Arg(argc, argv, "--codes", 1000);
  std::string path = (std::filesystem::temp_directory_path() / "ys007_invoice_archiving_bench.sqlite").string();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--db") path = argv[i + 1];
  }
  if (codes < 1 || codes > 1000) {
    std::cerr << "--codes takes 1 to 1000 (a detail code has three digits)\n";
    return 2;
  }
  std::filesystem::remove(path);

  auto catalogue = Catalogue::LoadBuiltIn();
  auto db = SqliteConnection::Open(path, {.busy_timeout_ms = 1000, .create_if_missing = true});
  if (!catalogue.ok() || !db.ok()) {
    std::cerr << "setup failed\n";
    return 1;
  }
  Connection& c = **db;
  Status s = c.ExecuteScript(SqliteSchemaScript(*catalogue) + "INSERT INTO dzz001 VALUES ('01', '2026', '11');" +
                             Invoices(invoices, "S", 1) + Invoices(open, "O", 0) + Claims(claims, codes));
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
  // Each function called by id, as the archive run calls it; true when it ran
  // to its end and reported success in ib_cg.
  auto call = [&module](std::uint16_t script_id) {
    if (module->runtime->Call(*module->window, script_id).result != 1) return false;
    const std::optional<Value> ib_cg = module->window->instance_data()->Variable("ib_cg");
    return ib_cg && !ib_cg->is_null() && ib_cg->boolean();
  };

  auto start = std::chrono::steady_clock::now();
  const bool invoices_saved = call(entry_table::kWfYs007013);
  const double invoice_seconds = Seconds(start);
  auto claims_start = std::chrono::steady_clock::now();
  const bool claims_saved = call(entry_table::kWfYs007015);
  const double claim_seconds = Seconds(claims_start);
  auto commit_start = std::chrono::steady_clock::now();
  const bool committed = invoices_saved && claims_saved && host.sqlca().Commit().ok();
  if (!committed) host.sqlca().Rollback().IgnoreError();
  const double commit_seconds = Seconds(commit_start);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("settled invoices     %ld (receipts %ld, lines %ld)\n", invoices, invoices * 2, invoices * 3);
  std::printf("open invoices        %ld\n", open);
  std::printf("settled claims       %ld over %ld detail codes (receipts %ld)\n", claims, codes, claims * 2);
  std::printf("outcome              %s\n", committed ? "committed" : "rolled back");
  std::printf("invoice step seconds %.3f (%.1f us per invoice)\n", invoice_seconds,
              invoices > 0 ? invoice_seconds * 1e6 / static_cast<double>(invoices) : 0.0);
  std::printf("claim step seconds   %.3f\n", claim_seconds);
  std::printf("commit seconds       %.3f\n", commit_seconds);
  std::printf("total seconds        %.3f\n", Seconds(start));
  std::printf("peak RSS MiB         %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::filesystem::remove(path);
  return committed ? 0 : 1;
}
