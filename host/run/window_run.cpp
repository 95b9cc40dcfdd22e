#include "host/run/window_run.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "host/command_database.h"
#include "host/console_host.h"
#include "host/exit_status.h"
#include "host/database_url.h"
#include "host/run/company_runs.h"
#include "host/run/progress_line.h"
#include "host/run/report_file.h"
#include "host/run/run_report.h"

namespace ys007 {

ModuleRuntime::CallResult PressArchiveButton(ModuleRuntime& runtime, Window& window, HostApplication& /*host*/) {
  return runtime.Call(*window.FindControl("cb_1"), kClickedEvent);
}

Result<DatabaseOptions> RunDatabaseOptions(const WindowRunOptions& o) {
  Result<int> busy_timeout = BusyTimeout(o.busy_timeout);
  if (!busy_timeout.ok()) return busy_timeout.status();
  Result<std::optional<int>> connect_timeout = ConnectTimeout(o.connect_timeout);
  if (!connect_timeout.ok()) return connect_timeout.status();
  DatabaseOptions database;
  database.busy_timeout_ms = *busy_timeout;
  database.connect_timeout_s = *connect_timeout;
  return database;
}

HostGlobals SignedOnGlobals(const WindowRunOptions& o, const std::string& company) {
  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text(company);
  globals.gs_title = Value::Text(o.title);
  globals.gs_dq = Value::Text(o.dq);
  globals.gs_tsxx = Value::Text(o.message_title);
  return globals;
}

WindowRunOutcome RunInOpenWindow(ModuleRuntime& runtime, Window& window, HostCore& host, Connection& connection,
                                 SqlDialect dialect, RunCommand command, const std::string& company,
                                 WindowRun run_in, std::ostream& err) {
  // What the check calls an error stops the run before it writes anything;
  // the host then shows the outcome a failed run shows. So does a check that
  // cannot read the tables: the run has begun (the database is open, the
  // window too), and what stops it there, above all another writer holding
  // the database past --busy-timeout, is what would have failed its first
  // statement a moment later.
  Result<Catalogue> catalogue = Catalogue::FromDefinitions(runtime.class_group().data_objects);
  Result<std::vector<std::string>> blockers =
      catalogue.ok() ? FindRunBlockers(connection, dialect, *catalogue, command, company)
                     : Result<std::vector<std::string>>(catalogue.status());
  if (!blockers.ok()) {
    err << "ys007: cannot read the tables of " << connection.Describe() << ": " << blockers.status().message()
        << "\n";
    err << "ys007: nothing was changed\n";
  } else {
    for (const std::string& blocker : *blockers) err << "ys007: " << blocker << "\n";
    if (!blockers->empty()) err << "ys007: nothing was changed (ys007 check lists every finding)\n";
  }
  if (!blockers.ok() || !blockers->empty()) {
    host.MessageBox(host.globals().gs_tsxx, Value::Text(kArchiveFailed));
    return {kExitFailed, host.messages().back(), {}};
  }
  // A host that stays open has shown the messages of earlier runs already.
  const std::size_t shown_before = host.messages().size();
  const ModuleRuntime::CallResult run = run_in(runtime, window, host);
  host.ReportDiagnostics();  // what a runtime error left, which shows no message box
  if (run.result != 1 || host.messages().size() == shown_before) {
    return {kExitRuntimeError, std::nullopt, JoinedTexts(run.errors, "unknown error")};
  }
  const std::string& message = host.messages().back();
  return {message == kArchiveSucceeded ? kExitSucceeded : kExitFailed, message, {}};
}

namespace {

// `archive` and `vouchers` for one company: sign it on, load the module,
// open its window, make `run_in` once in it and close it with "退出(&2)".
// What the host shows goes to `out`; the report's exit status is the run's.
// A run that a signal interrupted (`interrupts`) ends with the signal's
// status unless it had committed already. The run shows its part
// of `progress`, if there is one; `side_by_side`: `out` and `err` are the
// run's own buffers, which the progress line is never on.
RunReport RunForCompany(const WindowRunOptions& o, const DatabaseOptions& database,
                        const InterruptWatch& interrupts, const std::string& company, RunCommand command,
                        WindowRun run_in, std::ostream& out, std::ostream& err, ProgressLine* progress,
                        bool side_by_side) {
  RunRecorder recorder(company, progress);
  // Before the run writes a line where the progress line is.
  const auto make_room = [&recorder, side_by_side] {
    if (!side_by_side) recorder.ClearProgress();
  };
  const auto finish = [&](int status, std::optional<std::string> message) {
    const int signal = interrupts.signal();
    const bool committed = status == kExitSucceeded && !o.dry_run;
    if (signal != 0 && !committed) status = InterruptedExitStatus(signal);
    return recorder.Finish(status, o.dry_run, std::move(message));
  };
  const auto could_not_start = [&] { return finish(kExitCouldNotStart, std::nullopt); };
  Result<std::unique_ptr<Connection>> connection = OpenCommandDatabase(o.db, database);
  if (!connection.ok()) {
    SayWhy(err, connection.status());
    return could_not_start();
  }

  ConsoleHost host(**connection, SignedOnGlobals(o, company), out);
  // Under --quiet only the errors that decided a failure and the rows kept
  // back are shown, not the other notices.
  host.ReportDiagnosticsTo(err, o.verbose, o.quiet);
  if (o.quiet) host.HideFrameTitles();
  // --quiet leaves out the companies' headings: each outcome names its company.
  if (o.quiet && o.all_companies) host.LabelMessageBoxes("company " + company + ": ");
  if (o.dry_run) host.PreviewOnly();
  host.ObserveRuns(&recorder);
  host.BeforeShowing(make_room);

  ModuleRuntime::Settings settings;
  if (o.trace) {
    settings.trace = [&err, &make_room](std::string_view line) {
      make_room();
      err << line << '\n';
    };
  }
  Result<std::unique_ptr<ModuleRuntime>> runtime = ModuleRuntime::Load(o.module, host, settings);
  if (!runtime.ok()) {
    err << "ys007: cannot load the module: " << runtime.status().message() << " (give it with --module PATH)\n";
    return could_not_start();
  }
  Result<Window*> window = (*runtime)->OpenWindow();
  Control* cb_1 = window.ok() ? (*window)->FindControl("cb_1") : nullptr;
  Control* cb_2 = window.ok() ? (*window)->FindControl("cb_2") : nullptr;
  if (!cb_1 || !cb_2) {
    err << "ys007: the archive window did not open: "
        << (window.ok() ? "it has no buttons cb_1 and cb_2" : window.status().message()) << "\n";
    return could_not_start();
  }
  Result<SqlDialect> dialect = DialectOf(o.db);
  if (!dialect.ok()) {
    err << "ys007: " << dialect.status().message() << "\n";
    return could_not_start();
  }
  make_room();
  const WindowRunOutcome outcome =
      RunInOpenWindow(**runtime, **window, host, **connection, *dialect, command, company, run_in, err);
  // "退出(&2)" closes the window: the frame title goes back and the controls
  // go; the run's outcome is settled already.
  const ModuleRuntime::CallResult closed = (*runtime)->Call(*cb_2, kClickedEvent);
  host.ReportDiagnostics();
  host.ObserveRuns(nullptr);
  if (closed.result != 1)
    err << "ys007: the archive window did not close: " << JoinedTexts(closed.errors, "unknown error") << "\n";
  if (outcome.exit_status == kExitRuntimeError) {
    err << "ys007: runtime error, the run was rolled back: " << outcome.runtime_error << "\n";
  }
  return finish(outcome.exit_status, outcome.message);
}

// The last line of a command that a signal stopped: what stands after it.
// `reports` are the runs made, among them those it interrupted (several,
// side by side); `not_started` the companies that a run of every company did
// not reach.
void SayInterrupted(const std::vector<RunReport>& reports, const std::vector<std::string>& not_started,
                    bool every_company, bool dry_run, std::ostream& err) {
  const auto joined = [](const std::vector<std::string>& companies) {
    std::string text;
    for (const std::string& c : companies) text += (text.empty() ? "" : ", ") + c;
    return text;
  };
  std::vector<std::string> committed, stopped;
  for (const RunReport& r : reports) {
    if (r.exit_status == kExitSucceeded && !dry_run) committed.push_back(r.company);
    if (r.exit_status == kExitInterruptedBySigint || r.exit_status == kExitInterruptedBySigterm)
      stopped.push_back(r.company);
  }
  if (!every_company) {
    if (committed.empty()) {
      err << "ys007: interrupted: rolled back, nothing was changed\n";
    } else {
      // The signal came while the commit was being made or after it: too late to undo it.
      err << "ys007: interrupted too late to stop the run: it had committed, the archive of company "
          << committed.front() << " stands\n";
    }
    return;
  }
  err << "ys007: interrupted: ";
  if (stopped.size() == 1) {
    err << "company " << stopped.front() << "'s run was rolled back, nothing of it was changed; ";
  } else if (!stopped.empty()) {
    err << "the runs of companies " << joined(stopped) << " were rolled back, nothing of them was changed; ";
  }
  err << (committed.empty() ? std::string("no company's run had committed") : "committed before: " + joined(committed));
  if (!not_started.empty()) err << "; not started: " << joined(not_started);
  err << "\n";
}

// How many companies' runs --jobs lets go side by side; kInvalidArgument
// for a number it cannot take.
Result<int> JobsOf(const WindowRunOptions& o) {
  std::optional<int> jobs = NumberAtLeast(o.jobs, 0);
  if (!jobs) {
    return Status::InvalidArgument("--jobs takes a number of companies to run at once (0: one per processor core), not '" +
                                   o.jobs + "'");
  }
  if (*jobs == 0) *jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (*jobs == 1) return *jobs;
  if (!o.all_companies) {
    return Status::InvalidArgument("--jobs runs several companies side by side, so it needs --all-companies");
  }
  // The URL's form decides the engine; one that names none is told of later.
  if (Result<SqlDialect> dialect = DialectOf(o.db); dialect.ok() && *dialect == SqlDialect::kSqlite) {
    return Status::InvalidArgument("--jobs " + o.jobs +
                                   " cannot run on SQLite, whose database takes one writer at a time "
                                   "(leave --jobs out, or run on PostgreSQL)");
  }
  return *jobs;
}

// Every company of dzz001, in order of their codes.
Result<std::vector<std::string>> Companies(const WindowRunOptions& o, const DatabaseOptions& database) {
  Result<std::unique_ptr<Connection>> connection = OpenCommandDatabase(o.db, database);
  if (!connection.ok()) return connection.status();
  std::vector<std::string> companies;
  Result<Statement*> select = (*connection)->Prepare("SELECT cgsh FROM dzz001 WHERE cgsh IS NOT NULL ORDER BY cgsh");
  Status read = select.ok()
                    ? (*select)->Query({}, [&companies](SharedRow row) { companies.emplace_back(row->at(0).bytes()); })
                    : select.status();
  if (!read.ok()) return read.WithContext("cannot read the companies from dzz001");
  return companies;
}

}  // namespace

int RunInWindow(const std::string& command, RunCommand run_command, WindowRun run_in, const WindowRunOptions& o,
                InterruptWatch& interrupts, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  // With --json -, standard output carries the document alone, so what the
  // host shows goes to standard error.
  const bool json_to_stdout = o.json && *o.json == "-";
  std::ostream& shown = json_to_stdout ? err : out;
  std::unique_ptr<ReportFile> json_file;
  if (o.json && !json_to_stdout) {
    // Made before the run, so that a path that cannot be written stops it before anything moves.
    Result<std::unique_ptr<ReportFile>> opened = ReportFile::Open(*o.json);
    if (!opened.ok()) {
      err << "ys007: cannot write the report to " << *o.json << ": " << opened.status().message()
          << " (give --json a writable path, or - for standard output)\n";
      return kExitCouldNotStart;
    }
    json_file = std::move(opened).value();
  }
  std::vector<RunReport> reports;
  // Every way the command ends from here on leaves its report, the runs made
  // (none when it stopped before the first); a report that cannot be written
  // after runs that committed has a status of its own, since nothing else
  // would tell a scheduled job.
  const auto ended = [&](int status) {
    if (!o.json) return status;
    const std::string document = ReportsJson(command, o.dry_run, status, reports);
    Status written = Status::Ok();
    if (json_to_stdout) {
      if (!(out << document).flush()) written = Status::InvalidArgument("standard output refused it");
    } else {
      written = json_file->Write(document);
    }
    if (written.ok()) return status;
    err << "ys007: writing the report to " << *o.json << " failed: " << written.message()
        << (status == kExitSucceeded && !o.dry_run ? " (the archive committed and stands)" : "") << "\n";
    return status == kExitSucceeded ? static_cast<int>(kExitReportNotWritten) : status;
  };

  if (o.db.empty() || (o.company.empty() && !o.all_companies)) {
    err << "ys007: " << command << " needs --db URL (or YS007_DB) and --company CODE or --all-companies"
        << " (see ys007 " << command << " --help)\n";
    return ended(kExitCouldNotStart);
  }
  if (o.all_companies && !o.company.empty()) {
    err << "ys007: give either --company CODE or --all-companies, not both\n";
    return ended(kExitCouldNotStart);
  }
  Result<int> jobs = JobsOf(o);
  if (!jobs.ok()) return ended(EndWith(err, jobs.status(), kExitCouldNotStart));
  Result<DatabaseOptions> database = RunDatabaseOptions(o);
  if (!database.ok()) return ended(EndWith(err, database.status(), kExitCouldNotStart));
  database->wrap = interrupts.Wrapper();
  std::optional<ProgressLine> shown_progress;
  if (!o.quiet && (o.progress || err_is_terminal)) shown_progress.emplace(err, err_is_terminal);
  ProgressLine* const progress = shown_progress ? &*shown_progress : nullptr;

  std::vector<std::string> not_started;
  if (o.all_companies) {
    Result<std::vector<std::string>> companies = Companies(o, *database);
    if (!companies.ok()) SayWhy(err, companies.status());
    if (interrupts.signal() != 0) {
      // Stopped before the first run: the companies' list may be half read.
      err << "ys007: interrupted before any run started: nothing was changed\n";
      return ended(InterruptedExitStatus(interrupts.signal()));
    }
    if (!companies.ok()) return ended(kExitCouldNotStart);
    if (companies->empty()) {
      err << "ys007: dzz001 holds no company, so there is nothing to archive (add the companies' rows to dzz001)\n";
      return ended(kExitFailed);
    }
    const CompanyRun run = [&](const std::string& company, std::ostream& block, std::ostream& errors,
                               bool side_by_side) {
      RunReport report = RunForCompany(o, *database, interrupts, company, run_command, run_in, block, errors,
                                       progress, side_by_side);
      if (!o.quiet) WriteReport(report, o.dry_run, block);
      return report;
    };
    CompanyRuns runs =
        RunCompanies(*companies, *jobs, !o.quiet, run, interrupts, shown, err, progress);
    reports = std::move(runs.reports);
    not_started = std::move(runs.not_started);
    WriteSummary(reports, o.dry_run, shown);
  } else {
    reports.push_back(RunForCompany(o, *database, interrupts, o.company, run_command, run_in, shown, err,
                                    progress, false));
    if (!o.quiet && reports.back().exit_status != kExitCouldNotStart) WriteReport(reports.back(), o.dry_run, shown);
  }
  int status = kExitSucceeded;
  for (const RunReport& r : reports) status = std::max(status, r.exit_status);
  if (const int signal = interrupts.signal(); signal != 0) {
    SayInterrupted(reports, not_started, o.all_companies, o.dry_run, err);
    status = InterruptedExitStatus(signal);
  }
  return ended(status);
}

}  // namespace ys007
