#include "engine/archive_run.h"

#include "engine/balance_step.h"
#include "engine/date_cutoff_transfer.h"
#include "engine/note_step.h"
#include "engine/period_read.h"
#include "engine/save_rule.h"
#include "platform/message_text.h"
#include "platform/transaction_guard.h"

namespace ys007 {

ArchiveOutcome RunArchive(ArchiveControls& controls, HostApplication& host) {
  Transaction& sqlca = host.sqlca();
  const Value company = host.globals().gs_yhssgsh;
  TransactionGuard guard(sqlca);
  SaveRule saves;
  controls.kept_back.clear();

  Result<Value> ls_dqkjn = ReadCurrentYear(sqlca, company);
  if (ls_dqkjn.ok()) {
    if (ls_dqkjn->is_null()) {
      // Nothing can differ from an unknown year, so no balance moves; the
      // user should not take the quiet run for an archive by year.
      sqlca.Notice("company " + QuotedForMessage(company.is_null() ? "" : company.text()) +
                   " has no current accounting year (dzz001.cdqkjn is null): no balance row of DYS002 is archived");
    }
    RunBalanceStep(controls, sqlca, *ls_dqkjn, company, saves);
  } else {
    // A read the database rejected is in sqlca's diagnostics already; a
    // company without a row is no statement failure, so it is noted here.
    if (ls_dqkjn.status().code() == Status::Code::kNotFound) sqlca.NoteFailure(ls_dqkjn.status());
    saves.Fail();
  }
  RunNoteStep(controls, sqlca, company, saves);
  // The archiving functions that report through ib_cg follow the note step
  // here, each run whatever the outcome before it.

  // The run reads ib_cg right after each archiving function.
  bool functions_succeeded = true;
  auto read_ib_cg = [&controls, &functions_succeeded] { functions_succeeded = functions_succeeded && controls.ib_cg; };
  // wf_ys007_013 and wf_ys007_015 come here, in that order, each followed by read_ib_cg().
  wf_zzrq(controls, host, controls.dw(23), controls.dw(24), "drq");
  read_ib_cg();
  wf_zzrq(controls, host, controls.dw(25), controls.dw(26), "dczrq");
  read_ib_cg();
  wf_zzrq(controls, host, controls.dw(27), controls.dw(28), "dczrq");
  read_ib_cg();
  wf_zzrq(controls, host, controls.dw(29), controls.dw(30), "dczrq");
  read_ib_cg();

  bool committed = false;
  if (saves.lb_cg() && functions_succeeded) {
    committed = sqlca.Commit().ok();
  }
  if (!committed) sqlca.Rollback().IgnoreError();
  host.MessageBox(host.globals().gs_tsxx, Value::Text(committed ? kArchiveSucceeded : kArchiveFailed));
  return committed ? ArchiveOutcome::kCommitted : ArchiveOutcome::kRolledBack;
}

}  // namespace ys007
