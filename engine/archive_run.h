// The archive run: what pressing "数据转储(&1)" does.
//
// In one transaction of `sqlca`, for the company of the signed-on user, the
// run reads the current accounting year, moves the rows of the live tables
// that no longer belong to it into their history tables, and ends with either
// a commit and "数据转储成功!" or a rollback and "数据转储失败!", shown in one
// message box titled gs_tsxx.
//
// Order: period read; balance step; note step; then the archiving functions
// of the window, which report through ib_cg: invoices (wf_ys007_013), detail
// claims (wf_ys007_015) and the date cut-off transfers of DYS009, DYS017,
// DYS018 and DYS020 (wf_zzrq). The run calls them as a script calls window
// functions, by id (WindowFunctions). The run's own saves (balance and note
// steps) share one SaveRule. Success needs every own save and every step to
// have succeeded and the commit to be accepted. The rows the steps kept back
// are in the controls' kept_back afterwards; they do not change the outcome.
//
// A RuntimeError, or a window function whose call ended with 0, ends the run
// at once; the transaction is rolled back before the run is left, and no
// message is shown.
#pragma once

#include <string_view>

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
  // `dw_y` and `dw_m` are the numbers of the live and history row-set
  // controls passed (dw_<n>).
  virtual void wf_zzrq(int dw_y, int dw_m, std::string_view col) = 0;
};

ArchiveOutcome RunArchive(ArchiveControls& controls, HostApplication& host, WindowFunctions& functions);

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
