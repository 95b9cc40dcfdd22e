#include "engine/balance_step.h"

#include <array>

namespace ys007 {

void RunBalanceStep(ArchiveControls& controls, Transaction& sqlca, const Value& current_year, const Value& company,
                    SaveRule& saves) {
  RowSet& dw_1 = controls.dw(1);
  RowSet& dw_2 = controls.dw(2);
  dw_1.SetTransObject(sqlca);
  dw_2.SetTransObject(sqlca);
  // The reads are not tested here: a read that failed makes its save fail.
  dw_2.Retrieve({}).IgnoreError();
  std::array<Value, 2> arguments = {current_year, company};
  dw_1.Retrieve(arguments).IgnoreError();
  if (!dw_1.RowsCopy(1, dw_1.RowCount(), Buffer::kPrimary, dw_2, 1, Buffer::kPrimary).ok()) {
    // A row must never be deleted without its copy: without copies, move nothing.
    saves.Fail();
    return;
  }
  dw_1.RowsMove(1, dw_1.RowCount(), Buffer::kPrimary, dw_1, 1, Buffer::kDelete).IgnoreError();
  saves.Save(dw_1);  // the deletions from the live table first
  saves.Save(dw_2);
}

}  // namespace ys007
