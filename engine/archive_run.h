// The archive run: what pressing "数据转储(&1)" does.
//
// In one transaction of `sqlca`, for `company` (gs_yhssgsh, the company of
// the signed-on user, which cb_1's clicked script reads), the run reads the
// current accounting year, moves the rows of the live tables that no longer
// belong to it into their history tables, and ends with either a commit and
// "数据转储成功!" or a rollback and "数据转储失败!", shown in one message box
// titled gs_tsxx.
//
// Order: period read; balance step; note step; then the archiving functions
// of the window, which report through ib_cg: invoices (wf_ys007_013), detail
// claims (wf_ys007_015) and the date cut-off transfers of the dated pairs,
// in the window's order (wf_zzrq; DYS009, DYS017, DYS018 and DYS020). The run's own saves (balance and note steps)
// share one SaveRule. Success needs every own save and every step to have
// succeeded and the commit to be accepted. The rows the steps kept back are
// in the controls' kept_back afterwards; they do not change the outcome.
//
// The run tells `observer`, the host's (HostApplication::run_observer, which
// the window hands over), which step begins; the window hands the same
// observer to each archiving function it calls, which tells it of its walks
// and of each row it kept back. What the statements did, row by row, the
// transaction tells its own observer (platform/data/transaction_observer.h),
// which the host sets.
//
// A RuntimeError, or a window function whose call ended with 0, ends the run
// at once; the transaction is rolled back before the run is left, and no
// message is shown.
//
// The call path of one run, layer by layer:
//
//   host     ModuleRuntime::Call(cb_1, clicked)        platform/runtime/module_runtime.h
//   runtime    the export __fn_813_32778_33            window/module_exports.cpp
//   frame      RunScript: a script frame for clicked   frame/script_frame.h
//   window     Cb1Clicked: reads gs_yhssgsh, then      window/archive_window.cpp
//   engine       RunArchive: the period read, the balance and the note step,
//                called directly: they are the clicked script's own code
//   window       each archiving function, by id on the window through
//                WindowFunctions: ScriptFrame::CallById at call site 0x2101...
//   runtime        ScriptRuntime::CallScript, then the function's export
//                  __fn_813_32770_122 (wf_ys007_013) ... 124 (wf_zzrq)
//   frame          RunScript: a script frame of the function's own
//   window         window_functions: reads gs_yhssgsh and the arguments,
//                  then in one statement
//   engine           wf_ys007_013 (invoice_archiving.h) ..., which sets ib_cg
//   frame          the function's result, 1 or 0, back to CallById: 0 ends
//                  the run with the call site's trace line
//   engine       EndRun: commit or rollback, then the message box
//
// The calls of the archiving functions go back down to the runtime and up
// again on purpose: the scripts call them by id, so each is entered as a
// script of its own, in a frame of its own, with that frame's reaction to
// runtime errors (one the runtime lets go on skips the function's statement,
// not the run's; a function ended by one ends the run at its call site, with
// its trace line; platform/runtime's ModuleRuntime and frame/script_frame.h).
// A host may call them by id on their own as well (host/run/voucher_run.h).
// Everything else the run calls directly. Company and period travel as
// arguments and return values below the scripts; the host's globals are read
// only where the scripts read them and where f_kjrqssny answers through them
// (period_of_date.h).
#pragma once

#include "engine/archive_controls.h"
#include "platform/runtime/host_application.h"

namespace ys007 {

inline constexpr const char* kArchiveSucceeded = "数据转储成功!";
inline constexpr const char* kArchiveFailed = "数据转储失败!";

enum class ArchiveOutcome { kCommitted, kRolledBack };

// The archiving functions of the window the run belongs to, each called on
// that window with its arguments; they work on the same controls as the run.
// A call whose function ended with 0 (a runtime error ended it) does not
// return: it ends the run as a runtime error does.
class WindowFunctions {
 public:
  virtual ~WindowFunctions() = default;

  virtual void wf_ys007_013() = 0;
  virtual void wf_ys007_015() = 0;
  // Passes the live and history row-set controls of `pair` and its date column.
  virtual void wf_zzrq(const ArchiveControls::DatedPair& pair) = 0;
};

ArchiveOutcome RunArchive(ArchiveControls& controls, HostApplication& host, const Value& company,
                          WindowFunctions& functions, RunObserver& observer);

// How a run ends its transaction: a commit when `succeeded`, a rollback
// otherwise or when the commit is refused; then the outcome's message box.
// Inline, so that a host that runs a window function in a transaction of its
// own ends it the same way without linking the engine.
inline ArchiveOutcome EndRun(HostApplication& host, bool succeeded) {
  Transaction& sqlca = host.sqlca();
  const bool committed = succeeded && sqlca.Commit().ok();
  if (!committed) sqlca.Rollback().IgnoreError();
  host.MessageBox(host.globals().gs_tsxx, Value::Text(committed ? kArchiveSucceeded : kArchiveFailed));
  return committed ? ArchiveOutcome::kCommitted : ArchiveOutcome::kRolledBack;
}

}  // namespace ys007
