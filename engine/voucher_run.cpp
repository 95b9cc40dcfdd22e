/*
 * Clears kept_back, which the walks only add to, then lets the ib_cg left by wf_ys007_006 choose
 * EndRun's ending.
 */
#include "engine/voucher_run.h"

#include "engine/voucher_archiving.h"
#include "platform/transaction_guard.h"

namespace ys007 {

ArchiveOutcome RunVoucherArchive(ArchiveControls& controls, HostApplication& host) {
  TransactionGuard guard(host.sqlca());
  controls.kept_back.clear();
  wf_ys007_006(controls, host);
  return EndRun(host, controls.ib_cg);
}

}  // namespace ys007
