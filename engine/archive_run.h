// The archive run: what pressing "数据转储(&1)" does.
//
// In one transaction of `sqlca`, for the company of the signed-on user, the
// run reads the current accounting year, moves the rows of the live tables
// that no longer belong to it into their history tables, and ends with either
// a commit and "数据转储成功!" or a rollback and "数据转储失败!", shown in one
// message box titled gs_tsxx.
//
// Order: period read; balance step; note step; then the archiving functions
// that report through ib_cg: invoices (wf_ys007_013), detail claims
// (wf_ys007_015) and the date cut-off transfers of DYS009, DYS017, DYS018 and
// DYS020 (wf_zzrq). The run's own saves (balance and note steps) share one
// SaveRule. Success needs
// every own save and every step to have succeeded and the commit to be
// accepted. The rows the steps kept back are in the controls' kept_back
// afterwards; they do not change the outcome.
//
// A RuntimeError ends the run at once; the transaction is rolled back before
// the error leaves the run, and no message is shown.
#pragma once

#include "engine/archive_controls.h"
#include "platform/host_application.h"

namespace ys007 {

inline constexpr const char* kArchiveSucceeded = "数据转储成功!";
inline constexpr const char* kArchiveFailed = "数据转储失败!";

enum class ArchiveOutcome { kCommitted, kRolledBack };

ArchiveOutcome RunArchive(ArchiveControls& controls, HostApplication& host);

// How a run ends its transaction: a commit when `succeeded`, a rollback
// otherwise or when the commit is refused; then the outcome's message box.
ArchiveOutcome EndRun(HostApplication& host, bool succeeded);

}  // namespace ys007
