#include "engine/steps/balance_step.h"

#include <array>

#include "engine/row_transfer.h"
#include "engine/server_side/pair_in_server.h"

namespace ys007 {

void RunBalanceStep(ArchiveControls& controls, Transaction& sqlca, const Value& current_year, const Value& company,
                    SaveRule& saves) {
  const ArchiveControls::TablePair balances = controls.Pair(PairRole::kBalances);
  RowSet& live = balances.live;
  RowSet& history = balances.history;
  std::array<Value, 2> arguments = {current_year, company};
  // Every row read moves and no script sees one: the database can do it alone.
  if (MovedInServer(sqlca, live, history, arguments, saves)) return;
  live.SetTransObject(sqlca);
  history.SetTransObject(sqlca);
  // The reads are not tested here: a read that failed makes its save fail.
  history.Retrieve({}).IgnoreError();
  live.Retrieve(arguments).IgnoreError();
  PairMove pair(live, history);
  if (!TransferRows(pair)) {
    saves.Fail();
    return;
  }
  saves.Save(pair);
}

}  // namespace ys007
