/*
 * Builds the program's commands with CLI11, reads the arguments into them and runs the one that
 * was named. Each builder registers a subcommand, binds its options to the fields of a shared
 * options struct and returns a Command whose closure holds that same struct, so parsing fills what
 * the closure later reads. RunCommandLine makes the builders' list, lets EndedByReading parse,
 * then calls the closure of the parsed command and returns its exit status. Building must come
 * before parsing and parsing before running. Commands that work on a ledger also get an interrupt
 * watch.
 */
#include "host/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/command_database.h"
#include "host/database_url.h"
#include "host/demo/demo_data.h"
#include "host/help_topics.h"
#include "host/run/interrupt_watch.h"
#include "host/module_path.h"
#include "host/check/preflight_check.h"
#include "host/schema_script.h"
#include "host/run/voucher_run.h"
#include "host/web/web_server.h"
#include "host/run/window_run.h"
#include "platform/runtime/class_group.h"
#include "platform/runtime/library_container.h"

namespace ys007 {
namespace {

constexpr const char* kDescription = R"text(ys007 - moves the receivables of past accounting years and settled items
into their history tables, in one transaction per run.

Try it on the demo database: make it, check that it is fit for the archive,
see what would move, then move it:
  ys007 demo --db sqlite:demo.sqlite
  ys007 check --db sqlite:demo.sqlite --company 01
  ys007 archive --db sqlite:demo.sqlite --company 01 --dry-run
  ys007 archive --db sqlite:demo.sqlite --company 01)text";

constexpr const char* kUrlForms = R"text(URL forms (--db, or the environment variable YS007_DB):
  sqlite:PATH   an SQLite database file (archive never creates one)
  postgresql://[user@][host][:port][/dbname][?name=value&...]
                a PostgreSQL database (postgres:// too), in libpq's form; a
                unix-socket folder goes in ?host=/path. libpq's environment
                variables (PGHOST, PGUSER, PGPASSWORD ...) and ~/.pgpass fill
                in what the URL leaves out. Keep passwords in ~/.pgpass or
                PGPASSWORD rather than in the URL; messages never show them.)text";

// Used three times: in the top help's footer and in the footers of archive and vouchers, so its
// wording has to hold for both commands. It ends with a newline of its own, unlike the other texts
// here, whose line breaks are added where they are joined.
constexpr const char* kRunExitStatus = R"text(Exit status:
  0  "数据转储成功!": committed (with --dry-run: a real run would commit)
  1  "数据转储失败!": rolled back
  2  the run could not start: bad arguments, the database or the module
     file cannot be opened
  3  a runtime error ended the run: rolled back, no message
  4  as 0 (committed, the archive stands; with --dry-run: a real run would
     commit), but the --json report could not be written
  130, 143  interrupted by SIGINT (Ctrl-C) or SIGTERM: the running statement
     is cancelled, the run rolled back, and the last line says so
     ("interrupted: rolled back, nothing was changed"), or that the commit
     had been made when the signal came too late to stop it; a second signal
     ends the program at once
  With --all-companies: 0 only when every company's run succeeded, else the
  highest status of the companies' runs; interrupted, 130 or 143, and the
  last line names the companies whose runs committed before, those rolled
  back and those not started.
)text";

constexpr const char* kArchiveHelp = R"text(Signs company CODE on, loads the archive module, opens its window, presses
"数据转储(&1)" and then "退出(&2)". Prints on standard output the main frame's
title whenever it changes, as "frame title: TITLE", and the message box as
"title: text", after the errors and notices that led to it, one line each,
on standard error; then the report of the run: per table pair the rows
deleted from the live table and inserted into the history table, the rows
kept back and why, the time of each step, the outcome. After a rollback
nothing was written: the report says so and gives the counts as what would
have moved.)text";

constexpr const char* kVouchersHelp = R"text(Archives the vouchers of company CODE, which archive leaves alone: the
voucher headers (DYS006), voucher lines (DYS007) and voucher links (DYS012)
whose voucher date lies in an earlier month of the current accounting year
(dzz001.cdqkjn, cdqkjy) move into DYS006ls, DYS007ls and DYS012ls; those of
the current month, of later months and of other years stay. It opens the
archive window as archive does and calls its voucher archiving. One
transaction; options, output and exit status as for archive; a company
without a dzz001 row, or whose current year or month is null, moves nothing
and fails (status 1).)text";


// The row-set definitions, as the module file's library container holds them.
Result<Catalogue> LoadCatalogue(const std::string& module_file) {
  // The three steps form a chain: each runs only when the one before it succeeded, otherwise the
  // earlier status is passed along. The one check at the end therefore reports the first failure,
  // whichever step it came from.
  Result<std::vector<LibraryObject>> objects = ReadLibraryContainer(module_file);
  Result<ClassGroup> group =
      objects.ok() ? BuildClassGroup(*objects, module_file) : Result<ClassGroup>(objects.status());
  // The definitions are moved out of the group, which is dropped when this function returns; only
  // the catalogue lives on.
  Result<Catalogue> catalogue =
      group.ok() ? Catalogue::FromDefinitions(std::move(group->data_objects)) : Result<Catalogue>(group.status());
  if (!catalogue.ok()) {
    // The cause keeps its message but not its code: whatever went wrong, the caller sees
    // kInvalidArgument, with the option that names another module file.
    return Status::InvalidArgument("cannot read the module's definitions: " + catalogue.status().message() +
                                   " (give the module file with --module PATH)");
  }
  return catalogue;
}

// The command's own streams, which every command is given.
struct Streams {
  // References, so a copy of Streams taken into a command's closure still writes to the caller's
  // streams, which must outlive the run.
  std::ostream& out;
  std::ostream& err;
  // Only archive and vouchers hand this on, to RunInWindow.
  bool err_is_terminal = false;
};

// One command of the program: where CLI11 keeps it, and what it does once
// its command line is read. The commands that work on a ledger stop cleanly
// on SIGINT and SIGTERM: they are given an interrupt watch.
struct Command {
  // Not owned: the CLI::App in RunCommandLine owns its subcommands, so a Command is of use only
  // while that app lives.
  CLI::App* app = nullptr;
  // Decides what `run` is called with: the watch when true, nullptr when false. A closure that
  // dereferences its argument must be registered with true.
  bool on_a_ledger = false;
  std::function<int(InterruptWatch*)> run;
};

// demo.
struct DemoOptions {
  // `db` stays empty when neither --db nor YS007_DB gives a value, which Demo reports itself;
  // `module` is filled while the command line is read, from --module or from the default place.
  std::string db, module;
  // Kept as text and optional, so that ConnectTimeout can tell an option not given from a bad
  // value and word the refusal.
  std::optional<std::string> connect_timeout;
  bool force = false;
};

// The tables and views a database holds already, which demo would write
// beside: on PostgreSQL those in the schemas its unqualified names resolve
// in. Empty for an empty database.
Result<std::vector<std::string>> ObjectsHeld(Connection& db, SqlDialect dialect) {
  // In LIKE an underscore matches any character, so it is escaped: SQLite's own sqlite_ tables are
  // left out, while a table called sqlitex still counts. On PostgreSQL, current_schemas(false)
  // leaves out the schemas searched implicitly, such as pg_catalog, whose tables would make every
  // database look occupied. The relkinds are plain and partitioned tables, views, materialized
  // views and foreign tables.
  const char* sql = dialect == SqlDialect::kSqlite
                        ? "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE "
                          "'sqlite\\_%' ESCAPE '\\' ORDER BY name"
                        : "SELECT n.nspname || '.' || c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                          "ON n.oid = c.relnamespace WHERE n.nspname = ANY (current_schemas(false)) "
                          "AND c.relkind IN ('r', 'p', 'v', 'm', 'f') ORDER BY 1";
  Result<Statement*> select = db.Prepare(sql);
  if (!select.ok()) return select.status();
  std::vector<std::string> names;
  // The name is copied into a string of its own, so the list does not depend on the row after the
  // callback returns.
  Status read = (*select)->Query({}, [&names](SharedRow row) { names.emplace_back(row->at(0).bytes()); });
  if (!read.ok()) return read;
  return names;
}

// Why demo leaves a database that holds `held` alone.
Status HoldsAlready(const Connection& db, const std::vector<std::string>& held) {
  // At most five names are spelled out, while the count stays the full one: seven tables a to g
  // give "holds 7 tables already (a, b, c, d, e, ...)". Demo calls this only with a list that is
  // not empty.
  constexpr std::size_t kNamed = 5;
  std::string named;
  for (std::size_t i = 0; i < std::min(held.size(), kNamed); ++i) named += (i == 0 ? "" : ", ") + held[i];
  if (held.size() > kNamed) named += ", ...";
  return Status::InvalidArgument("demo writes only into a new database, and " + db.Describe() + " holds " +
                                 std::to_string(held.size()) + (held.size() == 1 ? " table" : " tables") +
                                 " already (" + named + "); give it a new SQLite file or an empty PostgreSQL database");
}

// Whatever can fail without the database is settled first (options, module file, URL form),
// because opening may already create a file. Failures up to and including the opening return
// kExitCouldNotStart; from the look at what the database holds onwards they return kExitFailed.
int Demo(const DemoOptions& o, std::ostream& out, std::ostream& err) {
  if (o.db.empty()) {
    err << "ys007: demo needs --db URL (or YS007_DB), for example --db sqlite:demo.sqlite\n";
    return kExitCouldNotStart;
  }
  // It once dropped every table of the ledger it was pointed at.
  if (o.force) {
    err << "ys007: demo no longer takes --force: it writes only into a new SQLite file or an empty PostgreSQL "
           "database and never drops a table (give it a new file or an empty database)\n";
    return kExitCouldNotStart;
  }
  Result<Catalogue> catalogue = LoadCatalogue(o.module);
  if (!catalogue.ok()) return EndWith(err, catalogue.status(), kExitCouldNotStart);
  Result<std::optional<int>> connect_timeout = ConnectTimeout(o.connect_timeout);
  if (!connect_timeout.ok()) return EndWith(err, connect_timeout.status(), kExitCouldNotStart);
  DatabaseOptions database;
  // A new SQLite file is the usual target, so the opening has to be allowed to make it.
  database.create_if_missing = true;
  database.connect_timeout_s = *connect_timeout;
  // Taken from the URL alone, before connecting. The same dialect then picks the query of
  // ObjectsHeld, the form of the schema script and the way the demo data is written, so the three
  // agree.
  Result<SqlDialect> dialect = DialectOf(o.db);
  if (!dialect.ok()) return EndWith(err, dialect.status(), kExitCouldNotStart);
  Result<std::unique_ptr<Connection>> connection = OpenCommandDatabase(o.db, database);
  if (!connection.ok()) return EndWith(err, connection.status(), kExitCouldNotStart);
  // Refers into the pointer that `connection` holds, which therefore has to stay in scope, and not
  // be moved from, until the end of the function.
  Connection& db = **connection;
  // Anything already there may be someone's ledger: demo makes new databases only.
  Result<std::vector<std::string>> held = ObjectsHeld(db, *dialect);
  if (!held.ok()) return EndWith(err, held.status().WithContext("cannot read what " + db.Describe() + " holds"), kExitFailed);
  if (!held->empty()) return EndWith(err, HoldsAlready(db, *held), kExitFailed);
  // Runs only once the database has proved empty, and before WriteDemoData, which needs the
  // tables. The script comes from the module's catalogue, the same source that the schema command
  // prints.
  if (Status s = db.ExecuteScript(SchemaScript(*catalogue, *dialect)); !s.ok()) {
    return EndWith(err, s.WithContext("creating the schema failed"), kExitFailed);
  }
  if (Status s = WriteDemoData(db, *dialect); !s.ok()) {
    return EndWith(err, s.WithContext("writing the demo data failed"), kExitFailed);
  }
  out << "demo database ready: " << db.Describe() << " (companies 01 and 02)\n";
  return kExitSucceeded;
}

struct CheckOptions {
  std::string db, company, module;
  std::string command;  // archive or vouchers; empty for both
  // Held as text so that BusyTimeout judges it and words the error. The value set here is also the
  // default that the command's help shows.
  std::string busy_timeout = "5000";
  std::optional<std::string> connect_timeout;
};

// The result is RunPreflightCheck's own status unless a signal came in between. Options and module
// file are checked before that call, and a fault in them returns kExitCouldNotStart without any
// connection being tried.
int Check(const CheckOptions& o, bool company_given, InterruptWatch& interrupts, std::ostream& out,
          std::ostream& err) {
  if (o.db.empty()) {
    err << "ys007: check needs --db URL (or YS007_DB), for example --db sqlite:ledger.db\n";
    return kExitCouldNotStart;
  }
  // An empty code, as a script's unset variable in quotes would give, must not pass for no option
  // at all: that would quietly widen the check to every company. Hence company_given beside the
  // string.
  if (company_given && o.company.empty()) {
    err << "ys007: --company needs a company code\n";
    return kExitCouldNotStart;
  }
  Result<std::optional<int>> connect_timeout = ConnectTimeout(o.connect_timeout);
  if (!connect_timeout.ok()) return EndWith(err, connect_timeout.status(), kExitCouldNotStart);
  Result<int> busy_timeout = BusyTimeout(o.busy_timeout);
  if (!busy_timeout.ok()) return EndWith(err, busy_timeout.status(), kExitCouldNotStart);
  DatabaseOptions database;
  database.connect_timeout_s = *connect_timeout;
  database.busy_timeout_ms = *busy_timeout;
  std::optional<RunCommand> command;
  // The parser has let through only the two names, so whatever is not vouchers is archive. With no
  // --command the optional stays unset and both commands are checked.
  if (!o.command.empty()) command = o.command == "vouchers" ? RunCommand::kVouchers : RunCommand::kArchive;
  Result<Catalogue> catalogue = LoadCatalogue(o.module);
  if (!catalogue.ok()) return EndWith(err, catalogue.status(), kExitCouldNotStart);
  // Has to be set before the next call: RunPreflightCheck opens its connection itself, from these
  // options, so this is the only way to bring the watch to it.
  database.wrap = interrupts.Wrapper();
  const int status = RunPreflightCheck(o.db, company_given ? std::optional<std::string>(o.company) : std::nullopt,
                                       *catalogue, database, out, err, command);
  // Asked whatever the status is, because a check cut short may still return 0 or 1, and neither
  // would be an answer. A signal therefore wins: after Ctrl-C the exit status is that of the
  // signal, not the check's.
  if (const int signal = interrupts.signal(); signal != 0) {
    err << "ys007: interrupted: the check did not finish, so what it printed is not the whole answer; it changed "
           "nothing\n";
    return InterruptedExitStatus(signal);
  }
  return status;
}

// Needs the module file but no database. The script is written only after both the dialect and the
// catalogue are good, so on those failures a pipe into psql receives nothing; the reason goes to
// `err`.
int Schema(const std::string& dialect_name, const std::string& module, std::ostream& out, std::ostream& err) {
  Result<SqlDialect> dialect = ParseSqlDialect(dialect_name);
  if (!dialect.ok()) return EndWith(err, dialect.status(), kExitCouldNotStart);
  Result<Catalogue> catalogue = LoadCatalogue(module);
  if (!catalogue.ok()) return EndWith(err, catalogue.status(), kExitCouldNotStart);
  out << SchemaScript(*catalogue, *dialect);
  return kExitSucceeded;
}

// CLI11 and the callback below both keep a reference to `module`, so it must live until parsing is
// over. The callers pass a field of the options struct that their command's closure shares.
void AddModuleOption(CLI::App& command, std::string& module) {
  CLI::Option* given =
      command
          .add_option("--module", module,
                      "the module file (default: ys007.so beside the program, else in the library folder of its "
                      "install)")
          ->type_name("PATH");
  // Looked for only once the command line is read and --module is not in it;
  // a miss stops the command like a bad argument, naming every place looked in.
  command.parse_complete_callback([given, &module] {
    // The count is above zero only when the option was given, so a path from the user is never
    // replaced by the default.
    if (given->count() > 0) return;
    Result<std::string> found = DefaultModuleFile();
    // ValidationError is one of CLI11's parse errors, so throwing it here lands in the last
    // handler of EndedByReading, which prints it with the command's name and returns
    // kExitCouldNotStart.
    if (!found.ok()) throw CLI::ValidationError(found.status().message());
    module = std::move(found).value();
  });
}

// CLI11 reads the environment variable only when --db is absent, so the command line wins. The
// Throw policy replaces the take-the-last default that RunCommandLine sets: "--db A --db B" is an
// error instead of meaning B.
void AddDatabaseOption(CLI::App& command, std::string& db, const std::string& what) {
  command.add_option("--db", db, what + ", sqlite:PATH or postgresql://... (see URL forms)")
      ->envname("YS007_DB")
      ->type_name("URL")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// check's and demo's.
void AddConnectionOptions(CLI::App& command, std::string& db, const std::string& what,
                          std::optional<std::string>& connect_timeout, std::string& module) {
  AddDatabaseOption(command, db, what);
  command.add_option("--connect-timeout", connect_timeout, "how long to wait for a PostgreSQL server")->type_name("S");
  AddModuleOption(command, module);
}

// The options archive and vouchers share.
void AddWindowRunOptions(CLI::App& command, WindowRunOptions& o) {
  AddDatabaseOption(command, o.db, "the database");
  // Two databases or two companies are a mistake to point out, not to guess at:
  // the run deletes rows.
  command.add_option("--company", o.company, "the company code CODE to sign on")
      ->type_name("CODE")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  // Parsing ties neither this flag to --company nor --jobs to this flag: any mix of them is read
  // without complaint and reaches RunInWindow as it was given.
  command.add_flag("--all-companies", o.all_companies,
                   "one run for every company of dzz001, each in its own transaction, then a summary");
  // capture_default_str copies the field's value at this moment into the help text, so a default
  // has to be in the options struct before this function is called; set later, it would work but
  // the help would show the old one.
  command
      .add_option("--jobs", o.jobs,
                  "with --all-companies: up to N companies' runs at once, each on its own connection "
                  "(PostgreSQL only; 0: one per processor core)")
      ->type_name("N")
      ->capture_default_str();
  command.add_flag("--dry-run", o.dry_run,
                   "make the whole run, then roll it back: shows what would move, changes nothing");
  command.add_option("--json", o.json,
                     "also write the report as JSON to PATH (replaced once written whole, however the command "
                     "ends), or to standard output with -")
      ->type_name("PATH");
  command.add_flag("--quiet", o.quiet,
                   "show only the outcome, the errors that led to it and the rows kept back: no frame titles, "
                   "other notices, progress or report (with --all-companies each outcome names its company)");
  command.add_flag("--progress", o.progress, "show the progress on standard error even when it is no terminal");
  command.add_option("--title", o.title, "application title, gs_title")->type_name("TEXT")->capture_default_str();
  command.add_option("--dq", o.dq, "joined into the frame title, gs_dq")->type_name("TEXT")->capture_default_str();
  command.add_option("--message-title", o.message_title, "title of the message box, gs_tsxx")
      ->type_name("TEXT")
      ->capture_default_str();
  command.add_option("--busy-timeout", o.busy_timeout, "how long to wait for another writer's lock, in milliseconds")
      ->type_name("MS")
      ->capture_default_str();
  command
      .add_option("--connect-timeout", o.connect_timeout,
                  "how long to wait for a PostgreSQL server to answer (default: the URL's connect_timeout, "
                  "else PGCONNECT_TIMEOUT, else 10)")
      ->type_name("S");
  command.add_flag("--verbose", o.verbose, "also print the SQL text of every failed statement");
  command.add_flag("--trace", o.trace, "print the runtime's trace lines on standard error");
  AddModuleOption(command, o.module);
}

// archive and vouchers: `name`'s run of `run_command`, made by `run_in`.
Command WindowRunCommand(CLI::App& app, const Streams& s, const std::string& name, const std::string& summary,
                         const std::string& footer, RunCommand run_command, WindowRun run_in) {
  // Shared, not local: CLI11 writes into these fields during parsing, after this function has
  // returned, and the closure reads them later still. Copying the Command copies the pointer, so
  // every copy sees the same parsed options.
  auto o = std::make_shared<WindowRunOptions>();
  CLI::App* command = app.add_subcommand(name, summary);
  command->footer(footer);
  AddWindowRunOptions(*command, *o);
  // `*o` is read when the closure runs, not when it is made, so it holds the parsed values. The
  // watch is dereferenced without a test, which the `true` for on_a_ledger makes good.
  return {command, true, [o, s, name, run_command, run_in](InterruptWatch* interrupts) {
            return RunInWindow(name, run_command, run_in, *o, *interrupts, s.out, s.err, s.err_is_terminal);
          }};
}

Command ArchiveCommand(CLI::App& app, const Streams& s) {
  // The std::string around the first piece is needed: the help texts are plain pointers, and +
  // cannot join a pointer to a literal.
  return WindowRunCommand(app, s, "archive", "one archive run: \"数据转储(&1)\" pressed in the archive window",
                          std::string(kArchiveHelp) +
                              "\n\nExamples:\n"
                              "  ys007 archive --db sqlite:demo.sqlite --company 01 --dry-run\n"
                              "  ys007 archive --db sqlite:demo.sqlite --company 01 --json report.json\n"
                              "  YS007_DB=postgresql:///ledger ys007 archive --all-companies\n\n" +
                              kRunExitStatus,
                          RunCommand::kArchive, &PressArchiveButton);
}

// Differs from archive only in its texts and the last two arguments. Those belong together: the
// RunCommand tells RunInWindow which command it is, the function makes that command's run, so they
// must be changed as a pair.
Command VouchersCommand(CLI::App& app, const Streams& s) {
  return WindowRunCommand(app, s, "vouchers", "one voucher run: DYS006, DYS007, DYS012 of earlier months",
                          std::string(kVouchersHelp) +
                              "\n\nExample:\n  ys007 vouchers --db sqlite:demo.sqlite --company 01\n\n" +
                              kRunExitStatus,
                          RunCommand::kVouchers, &RunVouchers);
}

Command DemoCommand(CLI::App& app, const Streams& s) {
  auto o = std::make_shared<DemoOptions>();
  CLI::App* demo = app.add_subcommand("demo", "a new database with the schema and sample data of companies 01 and 02");
  demo->footer(
      "Writes only into a new SQLite file (none yet, or an empty one) or an empty\n"
      "PostgreSQL database (no table in the schemas of its search path), and\n"
      "refuses any other, so that it can never overwrite a ledger.\n\n"
      "Example:\n  ys007 demo --db sqlite:demo.sqlite\n\n"
      "Exit status: 0 ready, 1 refused or failed, 2 bad arguments or module file.\n");
  AddConnectionOptions(*demo, o->db, "the new database", o->connect_timeout, o->module);
  // Not shown: kept only so that an old script that gives it is told why it is refused.
  demo->add_flag("--force", o->force)->group("");
  // Registered as not on a ledger, so the closure is called with nullptr and leaves its parameter
  // unnamed. Demo reads the options through the shared pointer, after parsing.
  return {demo, false, [o, s](InterruptWatch*) { return Demo(*o, s.out, s.err); }};
}

Command SchemaCommand(CLI::App& app, const Streams& s) {
  struct SchemaOptions {
    std::string dialect = "sqlite", module;
  };
  // The struct type is local to this function, but the object lives on through the closure, as the
  // parser's references to its fields require.
  auto o = std::make_shared<SchemaOptions>();
  CLI::App* schema = app.add_subcommand("schema", "prints the CREATE statements of every table");
  schema->footer(
      "Example:\n  ys007 schema --dialect postgresql | psql ledger\n\n"
      "Exit status: 0 printed, 2 bad arguments or module file.\n");
  // No list of allowed names is given to CLI11; ParseSqlDialect judges the text when the command
  // runs, and its message is the one shown.
  schema->add_option("--dialect", o->dialect, "sqlite or postgresql")->capture_default_str();
  AddModuleOption(*schema, o->module);
  return {schema, false, [o, s](InterruptWatch*) { return Schema(o->dialect, o->module, s.out, s.err); }};
}

Command HelpCommand(CLI::App& app, const Streams& s) {
  CLI::App* help =
      app.add_subcommand("help", "prints the archive window's help: what it does, its tables, exit status");
  help->footer("Example:\n  ys007 help\n");
  return {help, false, [s](InterruptWatch*) {
            // Works without module file or database, so the help can be read where neither is set
            // up. The dereference relies on kArchiveWindowHelp being a topic that HelpTopic has.
            s.out << *HelpTopic(kArchiveWindowHelp);
            return static_cast<int>(kExitSucceeded);
          }};
}

Command CheckCommand(CLI::App& app, const Streams& s) {
  auto o = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand("check", "whether the database is fit for an archive run, changing nothing");
  check->footer(
      "Checks, without changing anything, that the database is fit for an\n"
      "archive run: every table and column of the thirty row sets exists with a\n"
      "type that keeps its values, each history table can take its live\n"
      "table's rows, dzz001 has a current year and month for company CODE (for\n"
      "every company it lists when CODE is not given), and the indexes of the\n"
      "reads one invoice, claim or note at a time exist. Prints one line per\n"
      "finding, \"error (archive): ...\" or \"warning (vouchers): ...\", naming\n"
      "the commands it stops or concerns (a missing index is a warning that\n"
      "names the CREATE INDEX statement), then whether the archive and ys007\n"
      "vouchers can run.\n\n"
      "Example:\n  ys007 check --db sqlite:demo.sqlite --company 01\n\n"
      "Exit status: 0 every command checked can run (warnings allowed), 1\n"
      "something would make a run of one fail, 2 the check could not start.\n");
  AddConnectionOptions(*check, o->db, "the database", o->connect_timeout, o->module);
  // The option's handle is kept because the string alone cannot show whether --company was given:
  // it is empty both without the option and with an empty value.
  CLI::Option* company =
      check->add_option("--company", o->company, "check dzz001 for this company only")->type_name("CODE");
  // Check compares the text with "vouchers" only and takes any other for archive, so this list is
  // what turns a misspelt name into an error. A third command would need a change in both places.
  check->add_option("--command", o->command, "check for this command only: archive or vouchers")
      ->type_name("COMMAND")
      ->check(CLI::IsMember({"archive", "vouchers"}));
  check->add_option("--busy-timeout", o->busy_timeout, "how long to wait for another writer's lock, in milliseconds")
      ->type_name("MS")
      ->capture_default_str();
  // The count is taken when the closure runs, after parsing; at this point it would still be zero.
  // The handle belongs to the app, which outlives the call.
  return {check, true, [o, company, s](InterruptWatch* interrupts) {
            return Check(*o, company->count() > 0, *interrupts, s.out, s.err);
          }};
}

Command ServeCommand(CLI::App& app, const Streams& s) {
  auto o = std::make_shared<ServeOptions>();
  CLI::App* serve = app.add_subcommand("serve", "the archive window in a browser: the page and its runs, for one company");
  serve->footer(
      "Signs company CODE on, loads the module and serves the archive window as a\n"
      "page; prints the address to open, with an access token, as its first line:\n"
      "  ys007: open http://127.0.0.1:8017/?token=...\n"
      "The token works once: it signs on the browser tab that opens it, and the\n"
      "tabs of that browser opened while one signed on is open. \"数据转储(&1)\"\n"
      "(Alt+1) runs the archive as archive does, the preview as archive --dry-run\n"
      "does; \"退出(&2)\" (Alt+2) closes the window; F1 shows the help. One run at\n"
      "a time. Listens on loopback only, unless --listen names\n"
      "another address, and then only with --tls-cert and --tls-key. Each run's\n"
      "outcome is one line on standard error. Ctrl-C stops it.\n\n"
      "Example:\n  ys007 serve --db sqlite:demo.sqlite --company 01\n\n"
      "Exit status: 2 when it cannot start; 130 or 143 when stopped by a signal.\n");
  // Adds its options one by one instead of through AddWindowRunOptions, since choices such as
  // --dry-run, --json or --all-companies are not offered here: the page serves one company and
  // starts a real run or a preview itself.
  AddDatabaseOption(*serve, o->run.db, "the database");
  serve->add_option("--company", o->run.company, "the company code CODE to sign on")
      ->type_name("CODE")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  serve->add_option("--listen", o->listen, "the address to listen on; port 0 takes a free one")
      ->type_name("HOST:PORT")
      ->capture_default_str();
  serve->add_option("--tls-cert", o->tls_cert, "the server's certificate (PEM), for HTTPS")->type_name("PATH");
  serve->add_option("--tls-key", o->tls_key, "the certificate's private key (PEM)")->type_name("PATH");
  serve->add_option("--title", o->run.title, "application title, gs_title")->type_name("TEXT")->capture_default_str();
  serve->add_option("--dq", o->run.dq, "joined into the frame title, gs_dq")->type_name("TEXT")->capture_default_str();
  serve->add_option("--message-title", o->run.message_title, "title of the message box, gs_tsxx")
      ->type_name("TEXT")
      ->capture_default_str();
  serve->add_option("--busy-timeout", o->run.busy_timeout,
                    "how long a run waits for another writer's lock, in milliseconds")
      ->type_name("MS")
      ->capture_default_str();
  serve->add_option("--connect-timeout", o->run.connect_timeout, "how long to wait for a PostgreSQL server to answer")
      ->type_name("S");
  AddModuleOption(*serve, o->run.module);
  // On a ledger, so Serve gets the watch; a signal is the way its footer gives for stopping it.
  return {serve, true, [o, s](InterruptWatch* interrupts) { return Serve(*o, *interrupts, s.out, s.err); }};
}

// Reads the command line into `app`; the exit status when reading it ended
// the command (help, the version, a mistake said on `err`), else nullopt.
std::optional<int> EndedByReading(CLI::App& app, std::span<const std::string> arguments, std::ostream& out,
                                  std::ostream& err) {
  // A bare call shows the full help, but on `err` and with the status of a command that could not
  // start, so a script that lost its arguments does not take it for success. The return also
  // guards the uses of arguments[0] below.
  if (arguments.empty()) {
    err << app.help("", CLI::AppFormatMode::All);
    return kExitCouldNotStart;
  }
  const auto named = [&arguments](CLI::App* command) { return command->get_name() == arguments[0]; };
  // A first word that does not begin with a dash has to be a command: "archiv" is named as unknown
  // here, while "--version" goes on to the parser. With a filter, get_subcommands searches all
  // registered commands, parsed or not, so it can be asked before parsing.
  if (arguments[0].rfind("-", 0) != 0 && app.get_subcommands(named).empty()) {
    err << "ys007: unknown command '" << arguments[0] << "' (see ys007 --help)\n";
    return kExitCouldNotStart;
  }
  // CLI11's parse of a vector takes the arguments last first and uses the vector up, hence a
  // reversed copy: check --db X is passed as X, --db, check.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  // CLI11 reports requests for help and version as exceptions too, and their types derive from
  // ParseError. Their handlers must stay ahead of that one, or --help would be printed as a
  // mistake and end with kExitCouldNotStart.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The top's help shows every command; a command's shows its own.
    out << (app.get_subcommands().empty() ? app.help("", CLI::AppFormatMode::All) : app.help());
    return kExitSucceeded;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitSucceeded;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << '\n';
    return kExitSucceeded;
  } catch (const CLI::ParseError& e) {
    // Without a filter, get_subcommands lists only the commands met so far in the parse. A mistake
    // after check thus reads "ys007 check: ... (see ys007 check --help)", and one before any
    // command just "ys007: ...".
    const std::vector<CLI::App*> commands = app.get_subcommands();
    const std::string where = commands.empty() ? "ys007" : "ys007 " + commands.front()->get_name();
    err << where << ": " << e.what() << " (see " << where << " --help)\n";
    return kExitCouldNotStart;
  }
  return std::nullopt;
}

}  // namespace

int RunCommandLine(std::span<const std::string> arguments, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  // Declared first because the commands below point into it: it has to outlive their list and the
  // run itself.
  CLI::App app(kDescription, "ys007");
  app.footer(std::string(kUrlForms) + "\n\narchive and vouchers: " + kRunExitStatus +
             "\nys007 COMMAND --help tells more of each command.\n");
  app.set_version_flag("--version", std::string("ys007 ") + YS007_VERSION);
  // Exactly one command per call, which is why the loop at the end may stop at the first one that
  // was parsed.
  app.require_subcommand(1);
  // A repeated option counts as the user's last word, as it always has
  // (except --db and --company, below).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  // In the order `ys007 --help` lists them.
  const Streams streams{out, err, err_is_terminal};
  // A subcommand copies the app's option defaults when it is created, so the policy above has to
  // be set before this list is built. The elements of a braced list are evaluated from left to
  // right, which fixes the order in the help.
  const std::vector<Command> commands = {ArchiveCommand(app, streams), VouchersCommand(app, streams),
                                         DemoCommand(app, streams),    SchemaCommand(app, streams),
                                         HelpCommand(app, streams),    CheckCommand(app, streams),
                                         ServeCommand(app, streams)};
  // Help, version and mistakes end here, before any command has run or a watch exists.
  if (std::optional<int> ended = EndedByReading(app, arguments, out, err)) return *ended;
  for (const Command& command : commands) {
    if (!command.app->parsed()) continue;
    if (!command.on_a_ledger) return command.run(nullptr);
    // Made only for a command on a ledger and only after parsing; it lives on this stack frame
    // until the command has returned its status, so the closure may use the pointer throughout the
    // run but must not keep it.
    InterruptWatch interrupts;
    return command.run(&interrupts);
  }
  return kExitCouldNotStart;  // not reached: the command line names one command
}

}  // namespace ys007
