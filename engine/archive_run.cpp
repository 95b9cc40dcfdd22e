#include "engine/archive_run.h"

#include <initializer_list>
#include <string>

#include "engine/steps/balance_step.h"
#include "engine/steps/note_step.h"
#include "engine/period_read.h"
#include "engine/save_rule.h"
#include "platform/values/message_text.h"
#include "platform/data/transaction_guard.h"

namespace ys007 {
namespace {

// A step's name for the run's observer: `what` and the live tables the step
// reads ("invoices DYS013, DYS008, DYS014"), as the definitions of the row
// sets that the window gives those roles name them.
std::string StepName(const char* what, std::initializer_list<const RowSet*> live_row_sets) {
  std::string name = what;
  const char* separator = " ";
  for (const RowSet* row_set : live_row_sets) {
    if (row_set) {
      name += separator + row_set->definition().table;
      separator = ", ";
    }
  }
  return name;
}

}  // namespace

ArchiveOutcome RunArchive(ArchiveControls& controls, HostApplication& host, const Value& company,
                          WindowFunctions& functions, RunObserver& observer) {
  Transaction& sqlca = host.sqlca();
  TransactionGuard guard(sqlca);
  SaveRule saves;
  controls.kept_back.clear();
  auto live = [&controls](PairRole role) { return controls.Controls(role).live.row_set; };

  observer.StepBegins(StepName("balances", {live(PairRole::kBalances)}));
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
  observer.StepBegins(StepName("notes", {live(PairRole::kNotes), live(PairRole::kNoteUsage)}));
  RunNoteStep(controls, sqlca, company, saves);

  // The archiving functions run whatever the outcome before them; each
  // reports through ib_cg, which the run reads right after its call.
  bool functions_succeeded = true;
  auto read_ib_cg = [&controls, &functions_succeeded] { functions_succeeded = functions_succeeded && controls.ib_cg; };
  if (sqlca.in_transaction()) {
    observer.StepBegins(StepName("invoices", {live(PairRole::kInvoices), live(PairRole::kInvoiceReceipts),
                                              live(PairRole::kInvoiceLines)}));
    functions.wf_ys007_013();
    read_ib_cg();
    observer.StepBegins(StepName("claims", {live(PairRole::kClaims), live(PairRole::kClaimReceipts)}));
    functions.wf_ys007_015();
    read_ib_cg();
    for (const ArchiveControls::DatedPair& pair : controls.dated_pairs()) {
      observer.StepBegins(StepName("dated rows", {pair.controls.live.row_set}));
      functions.wf_zzrq(pair);
      read_ib_cg();
    }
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
