#include "engine/invoice_archiving.h"

#include <array>
#include <cstdint>

#include "engine/dependant_rows.h"
#include "engine/save_rule.h"

namespace ys007 {

void wf_ys007_013(ArchiveControls& controls, HostApplication& host) {
  Transaction& sqlca = host.sqlca();
  const Value company = host.globals().gs_yhssgsh;
  RowSet& dw_11 = controls.dw(11);  // DYS013, the settled invoices
  RowSet& dw_12 = controls.dw(12);
  RowSet& dw_13 = controls.dw(13);  // DYS008, receipts of one invoice at a time
  RowSet& dw_14 = controls.dw(14);
  RowSet& dw_15 = controls.dw(15);  // DYS014, lines of one invoice at a time
  RowSet& dw_16 = controls.dw(16);
  SaveRule saves;

  const std::array<Value, 1> by_company = {company};
  BindAndRead(dw_11, sqlca, by_company, saves);
  BindAndRead(dw_12, sqlca, {}, saves);
  BindEmpty(dw_13, sqlca);
  BindAndRead(dw_14, sqlca, {}, saves);
  BindEmpty(dw_15, sqlca);
  BindAndRead(dw_16, sqlca, {}, saves);

  const std::int64_t ll_row = dw_11.RowCount();
  CopyIntoHistory(dw_11, dw_12, saves);
  if (saves.lb_cg()) {
    AnnounceDependantReads(dw_13, dw_11, "cfph", company);
    AnnounceDependantReads(dw_15, dw_11, "cfph", company);
  }
  // Once a read has failed nothing will be saved, so the rest need not be read.
  for (std::int64_t i = 1; i <= ll_row && saves.lb_cg(); ++i) {
    const std::array<Value, 2> invoice = {company, dw_11.GetItemString(i, "cfph")};
    MoveDependants(dw_13, dw_14, invoice, saves);
    MoveDependants(dw_15, dw_16, invoice, saves);
  }
  MarkForDeletion(dw_11);

  for (RowSet* row_set : {&dw_11, &dw_12, &dw_13, &dw_14, &dw_15, &dw_16}) saves.Save(*row_set);
  controls.ib_cg = saves.lb_cg();
}

}  // namespace ys007
