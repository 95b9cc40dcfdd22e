#include "host/command_line.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "host/console_host.h"
#include "host/database_url.h"
#include "host/demo_data.h"
#include "host/help_topics.h"
#include "host/preflight_check.h"
#include "host/schema_script.h"
#include "host/voucher_run.h"
#include "platform/class_group.h"
#include "platform/library_container.h"
#include "platform/module_runtime.h"

namespace ys007 {
namespace {

constexpr const char* kUsage = R"usage(ys007 - moves the receivables of past accounting years and settled items
into their history tables, in one transaction per run.

Usage:
  ys007 archive --db URL --company CODE [--title TEXT] [--dq TEXT]
                [--message-title TEXT] [--busy-timeout MS] [--connect-timeout S]
                [--verbose] [--trace] [--module PATH]
      Signs company CODE on, loads the archive module, opens its window,
      presses "数据转储(&1)" and then "退出(&2)". Prints on standard output
      the main frame's title whenever it changes, as "frame title: TITLE",
      and the message box as "title: text", after the errors and notices that
      led to it, one line each, on standard error.
      Exit status: 0 "数据转储成功!" (committed), 1 "数据转储失败!" (rolled
      back), 2 the run could not start, 3 a runtime error ended the run
      (rolled back, no message).
        --title TEXT          application title, gs_title (default "应收账款管理系统")
        --dq TEXT             joined into the frame title, gs_dq (default " - ")
        --message-title TEXT  title of the message box, gs_tsxx (default "提示信息")
        --busy-timeout MS     how long to wait for another writer's lock
                              (default 5000)
        --connect-timeout S   how long to wait for a PostgreSQL server to
                              answer (default: the URL's connect_timeout, else
                              PGCONNECT_TIMEOUT, else 10)
        --verbose             also print the SQL text of every failed statement
        --trace               print the runtime's trace lines on standard error
        --module PATH         the module file (default: ys007.so beside the program)

  ys007 vouchers --db URL --company CODE [the options of archive]
      Archives the vouchers of company CODE, which archive leaves alone: the
      voucher headers (DYS006), voucher lines (DYS007) and voucher links
      (DYS012) whose voucher date lies in an earlier month of the current
      accounting year (dzz001.cdqkjn, cdqkjy) move into DYS006ls, DYS007ls
      and DYS012ls; those of the current month, of later months and of other
      years stay. It opens the archive window as archive does and calls its
      voucher archiving. One transaction, output and exit status as for
      archive; a company without a dzz001 row, or whose current year or month
      is null, moves nothing and fails (status 1).

  ys007 check --db URL [--company CODE] [--connect-timeout S] [--module PATH]
      Checks, without changing anything, that the database is fit for an
      archive run: every table and column of the thirty row sets exists with a
      type that keeps its values, each history table can take its live
      table's rows, dzz001 has a current year and month for company CODE (for
      every company it lists when CODE is not given), and the indexes of the
      reads one invoice, claim or note at a time exist. Prints one line per
      finding, "error: ..." or "warning: ..." (a missing index is a warning
      that names the CREATE INDEX statement), then whether the archive can run.
      Exit status: 0 the archive can run (warnings allowed), 1 something would
      make it fail, 2 the check could not start.

  ys007 demo --db URL [--force] [--connect-timeout S] [--module PATH]
      Creates the schema and sample data of two companies (01 and 02) in a new
      database. Refuses a database that already holds any of these tables
      unless --force is given, which drops and recreates them.

  ys007 schema [--dialect sqlite|postgresql] [--module PATH]
      Prints the CREATE statements of every table (default: SQLite's dialect).

  ys007 help
      Prints the archive window's help: what it does, its tables, the exit
      status of archive.

  ys007 --help
      Prints this text.

URL forms:
  sqlite:PATH   an SQLite database file (archive never creates one)
  postgresql://[user@][host][:port][/dbname][?name=value&...]
                a PostgreSQL database (postgres:// too), in libpq's form; a
                unix-socket folder goes in ?host=/path. libpq's environment
                variables (PGHOST, PGUSER, PGPASSWORD ...) and ~/.pgpass fill
                in what the URL leaves out. Keep passwords in ~/.pgpass or
                PGPASSWORD rather than in the URL; messages never show them.
)usage";

// Options of the form --name VALUE, plus flags without a value.
class Options {
 public:
  static std::optional<Options> Parse(std::span<const std::string> args, const std::set<std::string>& valued,
                                      const std::set<std::string>& flags, std::ostream& err) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (flags.count(a)) {
        o.values_[a] = "";
      } else if (valued.count(a)) {
        if (i + 1 >= args.size()) {
          err << "ys007: " << a << " needs a value\n";
          return std::nullopt;
        }
        o.values_[a] = args[++i];
      } else {
        err << "ys007: unknown argument '" << a << "' (see ys007 --help)\n";
        return std::nullopt;
      }
    }
    return o;
  }
  bool Has(const std::string& name) const { return values_.count(name) > 0; }
  std::string Get(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// The module file beside the running program.
std::string DefaultModulePath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path("ys007.so") : program.parent_path() / "ys007.so").string();
}

std::string ModulePath(const Options& options) { return options.Get("--module", DefaultModulePath()); }

// The row-set definitions, as the module file's library container holds them.
std::optional<Catalogue> LoadCatalogue(const std::string& module_file, std::ostream& err) {
  Result<std::vector<LibraryObject>> objects = ReadLibraryContainer(module_file);
  Result<ClassGroup> group = objects.ok() ? BuildClassGroup(*objects, module_file) : Result<ClassGroup>(objects.status());
  Result<Catalogue> catalogue =
      group.ok() ? Catalogue::FromDefinitions(std::move(group->data_objects)) : Result<Catalogue>(group.status());
  if (!catalogue.ok()) {
    err << "ys007: cannot read the module's definitions: " << catalogue.status().message() << "\n";
    return std::nullopt;
  }
  return std::move(catalogue).value();
}

// A number of at least `minimum` in `text`, or nullopt.
std::optional<int> NumberAtLeast(const std::string& text, int minimum) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < minimum) return std::nullopt;
  return value;
}

// Reads --connect-timeout into `database`; false (with the complaint on `err`) when it is no number of seconds.
bool ReadConnectTimeout(const Options& options, DatabaseOptions& database, std::ostream& err) {
  if (!options.Has("--connect-timeout")) return true;
  const std::string text = options.Get("--connect-timeout", "");
  database.connect_timeout_s = NumberAtLeast(text, 1);
  if (!database.connect_timeout_s) {
    err << "ys007: --connect-timeout takes a number of seconds, 1 or more, not '" << text << "'\n";
  }
  return database.connect_timeout_s.has_value();
}

// "数据转储(&1)": cb_1's clicked script, the archive run, which ends its
// transaction and shows its message itself.
ModuleRuntime::CallResult PressArchiveButton(ModuleRuntime& runtime, Window& window, HostApplication& /*host*/) {
  return runtime.Call(*window.FindControl("cb_1"), kClickedEvent);
}

// `archive` and `vouchers`: sign the company on, load the module, open its
// window, make `run` once in it and close it with "退出(&2)".
using WindowRun = ModuleRuntime::CallResult (*)(ModuleRuntime&, Window&, HostApplication&);
int RunInWindow(const std::string& command, WindowRun run_in, std::span<const std::string> args, std::ostream& out,
                std::ostream& err) {
  auto options = Options::Parse(args,
                                {"--db", "--company", "--title", "--dq", "--message-title", "--busy-timeout",
                                 "--connect-timeout", "--module"},
                                {"--verbose", "--trace"}, err);
  if (!options) return kExitCouldNotStart;
  if (!options->Has("--db") || !options->Has("--company")) {
    err << "ys007: " << command << " needs --db URL and --company CODE\n";
    return kExitCouldNotStart;
  }
  std::string company = options->Get("--company", "");
  if (company.empty()) {
    err << "ys007: --company needs a company code\n";
    return kExitCouldNotStart;
  }
  DatabaseOptions database;
  std::string timeout = options->Get("--busy-timeout", "5000");
  std::optional<int> busy_timeout = NumberAtLeast(timeout, 0);
  if (!busy_timeout) {
    err << "ys007: --busy-timeout takes a number of milliseconds, not '" << timeout << "'\n";
    return kExitCouldNotStart;
  }
  database.busy_timeout_ms = *busy_timeout;
  if (!ReadConnectTimeout(*options, database, err)) return kExitCouldNotStart;
  Result<std::unique_ptr<Connection>> connection = OpenDatabase(options->Get("--db", ""), database);
  if (!connection.ok()) {
    err << "ys007: cannot open the database: " << connection.status().message() << "\n";
    return kExitCouldNotStart;
  }

  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text(company);
  globals.gs_title = Value::Text(options->Get("--title", "应收账款管理系统"));
  globals.gs_dq = Value::Text(options->Get("--dq", " - "));
  globals.gs_tsxx = Value::Text(options->Get("--message-title", "提示信息"));
  ConsoleHost host(**connection, std::move(globals), out);
  host.ReportDiagnosticsTo(err, options->Has("--verbose"));

  ModuleRuntime::Settings settings;
  if (options->Has("--trace")) settings.trace = [&err](std::string_view line) { err << line << '\n'; };
  Result<std::unique_ptr<ModuleRuntime>> runtime = ModuleRuntime::Load(ModulePath(*options), host, settings);
  if (!runtime.ok()) {
    err << "ys007: cannot load the module: " << runtime.status().message() << "\n";
    return kExitCouldNotStart;
  }
  Result<Window*> window = (*runtime)->OpenWindow();
  Control* cb_1 = window.ok() ? (*window)->FindControl("cb_1") : nullptr;
  Control* cb_2 = window.ok() ? (*window)->FindControl("cb_2") : nullptr;
  if (!cb_1 || !cb_2) {
    err << "ys007: the archive window did not open: "
        << (window.ok() ? "it has no buttons cb_1 and cb_2" : window.status().message()) << "\n";
    return kExitCouldNotStart;
  }
  const ModuleRuntime::CallResult run = run_in(**runtime, **window, host);
  host.ReportDiagnostics();  // what a runtime error left, which shows no message box
  // "退出(&2)" closes the window: the frame title goes back and the controls
  // go; the run's outcome is settled already.
  const ModuleRuntime::CallResult closed = (*runtime)->Call(*cb_2, kClickedEvent);
  host.ReportDiagnostics();
  if (closed.result != 1) err << "ys007: the archive window did not close: " << JoinedTexts(closed.errors, "unknown error") << "\n";
  if (run.result != 1 || host.messages().empty()) {
    err << "ys007: runtime error, the run was rolled back: " << JoinedTexts(run.errors, "unknown error") << "\n";
    return kExitRuntimeError;
  }
  return host.messages().back() == kArchiveSucceeded ? kExitSucceeded : kExitFailed;
}

int Demo(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = Options::Parse(args, {"--db", "--connect-timeout", "--module"}, {"--force"}, err);
  if (!options) return kExitCouldNotStart;
  if (!options->Has("--db")) {
    err << "ys007: demo needs --db URL\n";
    return kExitCouldNotStart;
  }
  std::optional<Catalogue> catalogue = LoadCatalogue(ModulePath(*options), err);
  if (!catalogue) return kExitCouldNotStart;
  DatabaseOptions database;
  database.create_if_missing = true;
  if (!ReadConnectTimeout(*options, database, err)) return kExitCouldNotStart;
  std::string url = options->Get("--db", "");
  Result<SqlDialect> dialect = DialectOf(url);
  if (!dialect.ok()) {
    err << "ys007: " << dialect.status().message() << "\n";
    return kExitCouldNotStart;
  }
  Result<std::unique_ptr<Connection>> connection = OpenDatabase(url, database);
  if (!connection.ok()) {
    err << "ys007: cannot open the database: " << connection.status().message() << "\n";
    return kExitCouldNotStart;
  }
  Connection& db = **connection;
  std::vector<std::string> tables = SchemaTables(*catalogue);
  std::string existing;
  for (const std::string& table : tables) {
    // A table exists when a statement naming it can be prepared.
    if (db.Prepare("SELECT 1 FROM " + table).ok()) existing += (existing.empty() ? "" : ", ") + table;
  }
  if (!existing.empty() && !options->Has("--force")) {
    err << "ys007: " << db.Describe() << " already holds tables of this program (" << existing
        << "); give --force to drop and recreate them\n";
    return kExitFailed;
  }
  std::string script;
  for (const std::string& table : tables) script += "DROP TABLE IF EXISTS " + table + ";\n";
  script += SchemaScript(*catalogue, *dialect);
  if (Status s = db.ExecuteScript(script); !s.ok()) {
    err << "ys007: creating the schema failed: " << s.message() << "\n";
    return kExitFailed;
  }
  if (Status s = WriteDemoData(db, *dialect); !s.ok()) {
    err << "ys007: writing the demo data failed: " << s.message() << "\n";
    return kExitFailed;
  }
  out << "demo database ready: " << db.Describe() << " (companies 01 and 02)\n";
  return kExitSucceeded;
}

int Check(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = Options::Parse(args, {"--db", "--company", "--connect-timeout", "--module"}, {}, err);
  if (!options) return kExitCouldNotStart;
  if (!options->Has("--db")) {
    err << "ys007: check needs --db URL\n";
    return kExitCouldNotStart;
  }
  std::optional<std::string> company;
  if (options->Has("--company")) company = options->Get("--company", "");
  if (company && company->empty()) {
    err << "ys007: --company needs a company code\n";
    return kExitCouldNotStart;
  }
  DatabaseOptions database;
  if (!ReadConnectTimeout(*options, database, err)) return kExitCouldNotStart;
  std::optional<Catalogue> catalogue = LoadCatalogue(ModulePath(*options), err);
  if (!catalogue) return kExitCouldNotStart;
  return RunPreflightCheck(options->Get("--db", ""), company, *catalogue, database, out, err);
}

int Schema(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = Options::Parse(args, {"--dialect", "--module"}, {}, err);
  if (!options) return kExitCouldNotStart;
  Result<SqlDialect> dialect = ParseSqlDialect(options->Get("--dialect", "sqlite"));
  if (!dialect.ok()) {
    err << "ys007: " << dialect.status().message() << "\n";
    return kExitCouldNotStart;
  }
  std::optional<Catalogue> catalogue = LoadCatalogue(ModulePath(*options), err);
  if (!catalogue) return kExitCouldNotStart;
  out << SchemaScript(*catalogue, *dialect);
  return kExitSucceeded;
}

}  // namespace

int RunCommandLine(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) {
    err << kUsage;
    return kExitCouldNotStart;
  }
  const std::string& command = arguments[0];
  std::span<const std::string> rest = arguments.subspan(1);
  if (command == "--help" || command == "-h") {
    out << kUsage;
    return kExitSucceeded;
  }
  if (command == "help") {
    if (!rest.empty()) {
      err << "ys007: help takes no arguments\n";
      return kExitCouldNotStart;
    }
    out << *HelpTopic(kArchiveWindowHelp);
    return kExitSucceeded;
  }
  if (command == "archive") return RunInWindow(command, &PressArchiveButton, rest, out, err);
  if (command == "vouchers") return RunInWindow(command, &RunVouchers, rest, out, err);
  if (command == "check") return Check(rest, out, err);
  if (command == "demo") return Demo(rest, out, err);
  if (command == "schema") return Schema(rest, out, err);
  err << "ys007: unknown command '" << command << "' (see ys007 --help)\n";
  return kExitCouldNotStart;
}

}  // namespace ys007
