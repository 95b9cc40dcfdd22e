// A run of `ys007 archive` or `ys007 vouchers`: the archive window opened for
// a company and one run made in it, for one company or for every company of
// dzz001 in turn.
//
// A run for one company signs the company on (gs_yhssgsh) on a connection of
// its own, loads the module, opens its window, checks the tables
// (FindRunBlockers, preflight_check.h) and, when nothing stops the run, makes
// it in the window: the archive by pressing "数据转储(&1)", the vouchers by
// RunVouchers (voucher_run.h). Then it presses "退出(&2)", which closes the
// window. The run ends its transaction and shows its message box itself; a
// check that finds what would make the run fail writes nothing and shows the
// message box of a failed run, "数据转储失败!".
//
// A run for every company makes one such run, each in its own transaction,
// for each company of dzz001 in the order of their codes, and goes on after
// one that failed; a signal between two runs starts no further one. With
// --jobs N (PostgreSQL only: an SQLite database takes one writer at a time)
// up to N companies' runs go side by side, each on its connection, and the
// output keeps the companies' order (company_runs.h).
//
// What it guarantees:
//   - the exit status is one of exit_status.h's: 0 after "数据转储成功!" (in
//     a preview: the run would commit), 1 after "数据转储失败!", 2 when the
//     run could not start, 3 when a runtime error ended it (rolled back, no
//     message box); for every company the highest of the runs' statuses;
//     130 or 143 when a signal interrupted a run that had not committed; 4
//     instead of 0 when the --json report could not be written
//   - unless --quiet, the report of the run (run_report.h) on standard
//     output, not for a single company's run that could not start; with
//     --all-companies each company's report after a line naming it (under
//     --quiet, which shows no report, its message box line names it), and
//     then, --quiet or not, the summary of them all
//   - with --json the same reports as one JSON document, however the
//     command ends (with no run when it stopped before the first): in a file
//     made beside the path before any run, so that a path that cannot be
//     written stops the command before anything moves, and renamed over it
//     once written whole (report_file.h); or, with --json -, on standard
//     output, and what the host shows then goes to standard error
//   - after a signal, the last line on standard error says what stands: which
//     runs committed, which was rolled back, which did not start
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "host/check/preflight_check.h"
#include "host/host_core.h"
#include "host/run/interrupt_watch.h"
#include "platform/runtime/host_application.h"
#include "platform/runtime/module_runtime.h"
#include "platform/runtime/window.h"

namespace ys007 {

// What `archive` and `vouchers` take.
struct WindowRunOptions {
  std::string db, company, module;
  std::string title = "应收账款管理系统", dq = " - ", message_title = "提示信息";
  std::string busy_timeout = "5000";
  std::string jobs = "1";  // with all_companies: how many companies' runs at once; 0 for one per core
  std::optional<std::string> connect_timeout;
  std::optional<std::string> json;
  bool all_companies = false, dry_run = false, quiet = false, progress = false, verbose = false, trace = false;
};

// What a run makes in the open archive window of `runtime`, whose host is
// `host`; the call's result is the run's.
using WindowRun = ModuleRuntime::CallResult (*)(ModuleRuntime&, Window&, HostApplication&);

// "数据转储(&1)": cb_1's clicked script, the archive run, which ends its
// transaction and shows its message itself.
ModuleRuntime::CallResult PressArchiveButton(ModuleRuntime& runtime, Window& window, HostApplication& host);

// The database options that --busy-timeout and --connect-timeout give;
// kInvalidArgument for a timeout that is no number.
Result<DatabaseOptions> RunDatabaseOptions(const WindowRunOptions& o);

// The globals of company `company` signed on with the texts of `o`.
HostGlobals SignedOnGlobals(const WindowRunOptions& o, const std::string& company);

// What one run in an open window came to: the exit status (exit_status.h),
// the text of the message box that told the outcome, and for a runtime
// error (kExitRuntimeError, no message box) what the runtime said.
struct WindowRunOutcome {
  int exit_status = 0;
  std::optional<std::string> message;
  std::string runtime_error;
};

// One run in the open archive window of `runtime`, whose host is `host` on
// `connection` of `dialect`, for the signed-on company `company`: the check
// first (FindRunBlockers); when it finds what would make the run fail, its
// findings go to `err`, nothing is written and the host shows the message box
// of a failed run, as it does when the tables cannot be read (another
// writer's lock, say; said on `err`); otherwise `run_in` is made. The window
// stays open, so that both hosts share this and each closes its window as it
// does.
WindowRunOutcome RunInOpenWindow(ModuleRuntime& runtime, Window& window, HostCore& host, Connection& connection,
                                 SqlDialect dialect, RunCommand command, const std::string& company,
                                 WindowRun run_in, std::ostream& err);

// `command` ("archive" or "vouchers") names the command in messages and in
// the JSON report; `run_command` says what the check before each run looks
// for. Returns the exit status above; what the host shows goes to `out`, the
// errors, notices and progress to `err`.
int RunInWindow(const std::string& command, RunCommand run_command, WindowRun run_in, const WindowRunOptions& o,
                InterruptWatch& interrupts, std::ostream& out, std::ostream& err, bool err_is_terminal);

}  // namespace ys007
