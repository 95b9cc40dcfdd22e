// The voucher run: voucher archiving (voucher_archiving.h) in a transaction
// of its own, as the host offers it beside the archive run, which never calls
// it.
//
// In one transaction of `sqlca`, wf_ys007_006 moves the company's vouchers of
// earlier months of the current accounting year; the run commits and shows
// "数据转储成功!" when it reported success in ib_cg, and otherwise rolls back
// and shows "数据转储失败!", in one message box titled gs_tsxx. The rows kept
// back are in the controls' kept_back afterwards. A RuntimeError ends the run
// at once; the transaction is rolled back before the error leaves the run,
// and no message is shown.
#pragma once

#include "engine/archive_controls.h"
#include "engine/archive_run.h"
#include "platform/host_application.h"

namespace ys007 {

ArchiveOutcome RunVoucherArchive(ArchiveControls& controls, HostApplication& host);

}  // namespace ys007
