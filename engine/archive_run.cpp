#include "engine/archive_run.h"

#include "engine/balance_step.h"
#include "engine/note_step.h"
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
  RunNoteStep(controls, sqlca, company, saves);
  // The archiving functions that report through ib_cg follow the note step
  // here, each run whatever the outcome before it.

  bool committed = false;
  if (saves.lb_cg()) {
    committed = sqlca.Commit().ok();
  }
  if (!committed) sqlca.Rollback().IgnoreError();
  host.MessageBox(host.globals().gs_tsxx, Value::Text(committed ? kArchiveSucceeded : kArchiveFailed));
  return committed ? ArchiveOutcome::kCommitted : ArchiveOutcome::kRolledBack;
}

}  // namespace ys007
