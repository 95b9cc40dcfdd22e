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

// The calls of the date cut-off transfer, in the order the run makes them:
// the live and history controls passed, and the live rows' date column.
struct DateCutOffCall {
  int dw_y;
  int dw_m;
  const char* col;
};
constexpr DateCutOffCall kDateCutOffCalls[] = {
    {23, 24, "drq"}, {25, 26, "dczrq"}, {27, 28, "dczrq"}, {29, 30, "dczrq"}};

// A step's name for the run's observer: `what` and the live tables of the
// controls it reads ("invoices DYS013, DYS008, DYS014"), as the controls'
// definitions name them.
std::string StepName(const ArchiveControls& controls, const char* what, std::initializer_list<int> live_controls) {
  std::string name = what;
  const char* separator = " ";
  for (int number : live_controls) {
    if (const RowSet* row_set = controls.Find(number)) {
      name += separator + row_set->definition().table;
      separator = ", ";
    }
  }
  return name;
}

}  // namespace

ArchiveOutcome RunArchive(ArchiveControls& controls, HostApplication& host, const Value& company,
                          WindowFunctions& functions) {
  Transaction& sqlca = host.sqlca();
  TransactionGuard guard(sqlca);
  SaveRule saves;
  controls.kept_back.clear();

  RunObserver& observer = sqlca.observer();
  observer.StepBegins(StepName(controls, "balances", {1}));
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
  observer.StepBegins(StepName(controls, "notes", {3, 31}));
  RunNoteStep(controls, sqlca, company, saves);

  // The archiving functions run whatever the outcome before them; each
  // reports through ib_cg, which the run reads right after its call.
  bool functions_succeeded = true;
  auto read_ib_cg = [&controls, &functions_succeeded] { functions_succeeded = functions_succeeded && controls.ib_cg; };
  if (sqlca.in_transaction()) {
    observer.StepBegins(StepName(controls, "invoices", {11, 13, 15}));
    functions.wf_ys007_013();
    read_ib_cg();
    observer.StepBegins(StepName(controls, "claims", {17, 19}));
    functions.wf_ys007_015();
    read_ib_cg();
    for (const DateCutOffCall& call : kDateCutOffCalls) {
      observer.StepBegins(StepName(controls, "dated rows", {call.dw_y}));
      functions.wf_zzrq(call.dw_y, call.dw_m, call.col);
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
