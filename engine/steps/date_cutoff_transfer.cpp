#include "engine/steps/date_cutoff_transfer.h"

#include "engine/period_read.h"
#include "engine/row_walk.h"
#include "engine/save_rule.h"
#include "engine/server_side/dated_in_server.h"
#include "platform/values/char_comparison.h"

namespace ys007 {

void wf_zzrq(ArchiveControls& window, HostApplication& host, const Value& company, RowSet& dw_y, RowSet& dw_m,
             std::string_view col, RunObserver& observer) {
  Transaction& sqlca = host.sqlca();
  // Without a current year every row's year would differ from it, and the
  // current year's rows would move too. The run reports the missing row.
  Result<Value> ls_dqkjn = ReadCurrentYear(sqlca, company);
  if (!ls_dqkjn.ok()) {
    window.ib_cg = false;
    return;
  }

  // A null on either side compares as false, so the row stays. The year is
  // char data: a current year stored as '2024 ' is the year 2024.
  const Value current_year = *ls_dqkjn;
  auto other_year = [&current_year](const AccountingPeriod& p) { return CharsDiffer(p.year, current_year); };
  PairMove pair(dw_y, dw_m);
  SaveRule saves;
  // The rows the database decides as the walk would move there first; the
  // walk meets the rest.
  DatedInServer in_server(host, company, current_year, pair, col, saves);
  if (saves.lb_cg()) {
    ReadAndWalkPair(window, host, company, pair, col, other_year, observer, in_server.history_read());
    in_server.Save(pair, saves);
  }
  window.ib_cg = saves.lb_cg();
}

}  // namespace ys007
