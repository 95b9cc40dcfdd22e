#include "engine/archive_run.h"

#include "engine/balance_step.h"
#include "engine/note_step.h"
#include "engine/period_read.h"
#include "engine/save_rule.h"
#include "platform/values/message_text.h"
#include "platform/data/transaction_guard.h"

namespace ys007 {

ArchiveOutcome RunArchive(ArchiveControls& controls, HostApplication& host, WindowFunctions& functions) {
  Transaction& sqlca = host.sqlca();
  const Value company = host.globals().gs_yhssgsh;
  TransactionGuard guard(sqlca);
  SaveRule saves;
  controls.kept_back.clear();

  RunObserver& observer = sqlca.observer();
  observer.StepBegins("balances DYS002");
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
    // company without a row, or with a year that is none, is no statement
    // failure, so it is noted here.
    if (ls_dqkjn.status().code() != Status::Code::kDatabaseError) sqlca.NoteFailure(ls_dqkjn.status());
    saves.Fail();
  }
  observer.StepBegins("notes DYS005, DYS021");
  RunNoteStep(controls, sqlca, company, saves);

  // The archiving functions run whatever the outcome before them; each
  // reports through ib_cg, which the run reads right after its call.
  bool functions_succeeded = true;
  auto read_ib_cg = [&controls, &functions_succeeded] { functions_succeeded = functions_succeeded && controls.ib_cg; };
  if (sqlca.in_transaction()) {
    observer.StepBegins("invoices DYS013, DYS008, DYS014");
    functions.wf_ys007_013();
    read_ib_cg();
    observer.StepBegins("claims DYS015, DYS016");
    functions.wf_ys007_015();
    read_ib_cg();
    observer.StepBegins("dated rows DYS009");
    functions.wf_zzrq(23, 24, "drq");
    read_ib_cg();
    observer.StepBegins("dated rows DYS017");
    functions.wf_zzrq(25, 26, "dczrq");
    read_ib_cg();
    observer.StepBegins("dated rows DYS018");
    functions.wf_zzrq(27, 28, "dczrq");
    read_ib_cg();
    observer.StepBegins("dated rows DYS020");
    functions.wf_zzrq(29, 30, "dczrq");
    read_ib_cg();
  } else {
    // The period read could not even begin the transaction (another writer
    // holds the lock): every read of every function would wait for it in
    // turn and fail, so none is called.
    functions_succeeded = false;
  }

  observer.StepBegins("end of the transaction");
  return EndRun(host, saves.lb_cg() && functions_succeeded);
}

}  // namespace ys007
