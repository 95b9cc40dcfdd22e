#include "engine/steps/balance_step.h"

#include <array>

#include "engine/row_transfer.h"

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
  PairMove pair(dw_1, dw_2);
  if (!TransferRows(pair)) {
    saves.Fail();
    return;
  }
  saves.Save(pair);
}

}  // namespace ys007
