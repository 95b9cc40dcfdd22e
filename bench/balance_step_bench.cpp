// Times the balance step through the runtime against the same move written as
// two set-based statements, on the same database.
//
//   balance_step_bench [--db URL] [--move N] [--stay N]
//
// URL defaults to the test server's ($YS007_TEST_POSTGRESQL, which
// scripts/with-postgres sets); an sqlite: URL names a file that is made
// afresh. Each way starts from the same fresh tables: N rows of company 01 of
// other years to move, rows of the current year that stay, and as many rows of
// company 02 that stay. The runtime way presses the archive button once (rows
// read, copied, each deleted and inserted by its own statement, sent in
// batches); the set-based way runs INSERT ... SELECT and DELETE in one
// transaction. Both are checked to have moved exactly the N rows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "host/console_host.h"
#include "host/database_url.h"
#include "host/schema_script.h"

namespace {

using namespace ys007;

// The text after option `name`, or `fallback`.
std::string TextArg(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) return argv[i + 1];
  }
  return fallback;
}

// Rows 1..count of `company` and `year`, made by the database itself.
std::string Fill(SqlDialect dialect, long count, const std::string& company, const std::string& prefix,
                 const std::string& year) {
  std::string amounts;
  for (int i = 0; i < 42; ++i) amounts += ", '" + std::to_string(i) + ".25'";
  const std::string select = "SELECT '" + company + "', '" + prefix + "' || i" + amounts + ", '" + year +
                             "', 'M' || (i % 97), 'op', '2024-06-30 12:00:00.123456', '科目名称'";
  if (dialect == SqlDialect::kPostgresql) {
    return "INSERT INTO DYS002 " + select + " FROM generate_series(1, " + std::to_string(count) + ") AS n(i);";
  }
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO DYS002 " + select + " FROM n;";
}

std::int64_t Count(Connection& db, const std::string& sql) {
  std::int64_t n = -1;
  Result<Statement*> statement = db.Prepare(sql);
  if (!statement.ok()) return n;
  Status read = (*statement)->Query({}, [&n](SharedRow row) { n = row->at(0).integer(); });
  return read.ok() ? n : -1;
}

struct Database {
  std::unique_ptr<Connection> connection;
  SqlDialect dialect;
};

// The balance tables afresh, with `move` rows to move.
Status Prepare(Database& db, const Catalogue& catalogue, long move, long stay) {
  std::string schema = SchemaScript(catalogue, db.dialect);
  std::string script;
  for (const std::string& table : SchemaTables(catalogue)) script += "DROP TABLE IF EXISTS " + table + ";\n";
  script += schema + "INSERT INTO dzz001 VALUES ('01', '2026', '11'), ('02', '2026', '11');" +
            Fill(db.dialect, move, "01", "old", "2024") + Fill(db.dialect, stay, "01", "now", "2026") +
            Fill(db.dialect, move + stay, "02", "other", "2024");
  if (db.dialect == SqlDialect::kPostgresql) script += "ANALYZE DYS002; ANALYZE DYS002ls;";
  return db.connection->ExecuteScript(script);
}

Status CheckMoved(Database& db, long move, long stay) {
  const std::int64_t history = Count(*db.connection, "SELECT count(*) FROM DYS002ls");
  const std::int64_t live = Count(*db.connection, "SELECT count(*) FROM DYS002");
  if (history != move || live != stay + move + stay) {
    return Status::DatabaseError("moved wrongly: " + std::to_string(history) + " history rows, " +
                                 std::to_string(live) + " live rows");
  }
  return Status::Ok();
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Result<double> ThroughTheRuntime(Database& db) {
  std::ostringstream shown;
  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text("01");
  globals.gs_tsxx = Value::Text("bench");
  ConsoleHost host(*db.connection, globals, shown);
  std::optional<bench::ArchiveModule> module = bench::LoadArchiveWindow(host);
  if (!module) return Status::InvalidArgument("the archive window did not open");
  const auto start = std::chrono::steady_clock::now();
  ModuleRuntime::CallResult run = module->runtime->Call(*module->window->FindControl("cb_1"), kClickedEvent);
  const double seconds = Seconds(start);
  if (run.result != 1 || host.messages() != std::vector<std::string>{kArchiveSucceeded}) {
    std::string diagnostics;
    for (const Transaction::Diagnostic& d : host.sqlca().TakeDiagnostics()) diagnostics += "\n  " + d.text;
    return Status::DatabaseError("the run did not commit: " + shown.str() + diagnostics);
  }
  return seconds;
}

Result<double> SetBased(Database& db) {
  const std::string where = " WHERE CKJN <> '2026' AND CGSH = '01'";
  const auto start = std::chrono::steady_clock::now();
  Status s = db.connection->ExecuteScript("BEGIN; INSERT INTO DYS002ls SELECT * FROM DYS002" + where +
                                          "; DELETE FROM DYS002" + where + "; COMMIT;");
  const double seconds = Seconds(start);
  if (!s.ok()) return s;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const char* server = std::getenv("YS007_TEST_POSTGRESQL");
  const std::string url = TextArg(argc, argv, "--db", server != nullptr ? server : "");
  const long move = bench::Arg(argc, argv, "--move", 100000);
  const long stay = bench::Arg(argc, argv, "--stay", 20000);
  if (url.empty()) {
    std::cerr << "balance_step_bench: give --db URL, or run it under scripts/with-postgres\n";
    return 2;
  }
  Result<SqlDialect> dialect = DialectOf(url);
  if (!dialect.ok()) {
    std::cerr << dialect.status().message() << "\n";
    return 2;
  }
  if (*dialect == SqlDialect::kSqlite) std::filesystem::remove(url.substr(7));
  DatabaseOptions options;
  options.create_if_missing = true;
  Result<std::unique_ptr<Connection>> connection = OpenDatabase(url, options);
  Result<Catalogue> catalogue = Catalogue::LoadBuiltIn();
  if (!connection.ok() || !catalogue.ok()) {
    std::cerr << "setup failed: " << connection.status().message() << catalogue.status().message() << "\n";
    return 1;
  }
  Database db{std::move(connection).value(), *dialect};

  Result<double> runtime = Status::InvalidArgument("not run");
  Result<double> set_based = Status::InvalidArgument("not run");
  Status s = Prepare(db, *catalogue, move, stay);
  if (s.ok()) runtime = ThroughTheRuntime(db);
  if (s.ok() && runtime.ok()) s = CheckMoved(db, move, stay);
  if (s.ok() && runtime.ok()) s = Prepare(db, *catalogue, move, stay);
  if (s.ok() && runtime.ok()) set_based = SetBased(db);
  if (s.ok() && set_based.ok()) s = CheckMoved(db, move, stay);
  if (!s.ok() || !runtime.ok() || !set_based.ok()) {
    std::cerr << "failed: " << s.message() << runtime.status().message() << set_based.status().message() << "\n";
    return 1;
  }
  std::printf("database           %s\n", db.connection->Describe().c_str());
  std::printf("rows moved         %ld (of %ld live rows)\n", move, move + stay + move + stay);
  std::printf("runtime seconds    %.3f  (%.0f rows per second)\n", *runtime, static_cast<double>(move) / *runtime);
  std::printf("set-based seconds  %.3f  (%.0f rows per second)\n", *set_based, static_cast<double>(move) / *set_based);
  std::printf("ratio              %.1f  (runtime / set-based)\n", *runtime / *set_based);
  return 0;
}
