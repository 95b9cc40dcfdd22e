#include "engine/archive_run.h"

#include "engine/balance_step.h"
#include "engine/claim_archiving.h"
#include "engine/invoice_archiving.h"
#include "engine/period_read.h"
#include "engine/save_rule.h"
#include "platform/transaction_guard.h"

namespace ys007 {

ArchiveOutcome RunArchive(ArchiveControls& controls, HostApplication& host) {
  Transaction& sqlca = host.sqlca();
  const Value company = host.globals().gs_yhssgsh;
  TransactionGuard guard(sqlca);
  SaveRule saves;

  Result<Value> ls_dqkjn = ReadCurrentYear(sqlca, company);
  if (ls_dqkjn.ok()) {
    RunBalanceStep(controls, sqlca, *ls_dqkjn, company, saves);
  } else {
    // A read the database rejected is in sqlca's diagnostics already; a
    // company without a row is no statement failure, so it is noted here.
    if (ls_dqkjn.status().code() == Status::Code::kNotFound) sqlca.NoteFailure(ls_dqkjn.status().message());
    saves.Fail();
  }
  // The note step follows the balance step here. The archiving functions run
  // whatever the outcome before them; each reports through ib_cg, read right
  // after its call.
  bool functions_ok = true;
  if (sqlca.in_transaction()) {
    wf_ys007_013(controls, host);
    if (!controls.ib_cg) functions_ok = false;
    wf_ys007_015(controls, host);
    if (!controls.ib_cg) functions_ok = false;
  } else {
    // The period read could not even begin the transaction (another writer
    // holds the lock): every read of every function would wait for it in
    // turn and fail, so none is called.
    functions_ok = false;
  }

  bool committed = false;
  if (saves.lb_cg() && functions_ok) {
    committed = sqlca.Commit().ok();
  }
  if (!committed) sqlca.Rollback().IgnoreError();
  host.MessageBox(host.globals().gs_tsxx, Value::Text(committed ? kArchiveSucceeded : kArchiveFailed));
  return committed ? ArchiveOutcome::kCommitted : ArchiveOutcome::kRolledBack;
}

}  // namespace ys007
