#include "engine/claim_archiving.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "engine/dependant_rows.h"
#include "engine/save_rule.h"
#include "platform/values/char_comparison.h"

namespace ys007 {

void wf_ys007_015(ArchiveControls& controls, HostApplication& host) {
  Transaction& sqlca = host.sqlca();
  const Value company = host.globals().gs_yhssgsh;
  RowSet& dw_17 = controls.dw(17);  // DYS015, the settled claims
  RowSet& dw_18 = controls.dw(18);
  RowSet& dw_19 = controls.dw(19);  // DYS016, receipts of one detail code at a time
  RowSet& dw_20 = controls.dw(20);
  SaveRule saves;

  const std::array<Value, 1> by_company = {company};
  BindAndRead(dw_17, sqlca, by_company, saves);
  BindAndRead(dw_18, sqlca, {}, saves);
  BindEmpty(dw_19, sqlca);
  BindAndRead(dw_20, sqlca, {}, saves);

  const std::int64_t ll_row = dw_17.RowCount();
  CopyIntoHistory(dw_17, dw_18, saves);
  if (saves.lb_cg()) {
    std::set<std::string> announced;
    AnnounceDependantReads(dw_19, dw_17, "cmxdm", company, [&announced](const Value& code) {
      return !code.is_null() && !announced.insert(std::string(WithoutTrailingBlanks(code.text()))).second;
    });
  }
  std::set<std::string> codes_read;
  for (std::int64_t i = 1; i <= ll_row && saves.lb_cg(); ++i) {
    Value code = dw_17.GetItemString(i, "cmxdm");
    // Read a second time, a code's receipts would be copied twice and their
    // second deletion would find no row, failing every later run as well.
    // 'K1' and 'K1 ' are one code: each read finds the receipts of both.
    if (!code.is_null() && !codes_read.insert(std::string(WithoutTrailingBlanks(code.text()))).second) continue;
    const std::array<Value, 2> detail = {company, std::move(code)};
    MoveDependants(dw_19, dw_20, detail, saves);
  }
  MarkForDeletion(dw_17);

  for (RowSet* row_set : {&dw_17, &dw_18, &dw_19, &dw_20}) saves.Save(*row_set);
  controls.ib_cg = saves.lb_cg();
}

}  // namespace ys007
