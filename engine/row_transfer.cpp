/*
 * Copies before it moves, because the move empties the primary buffer that the copy reads from.
 */
#include "engine/row_transfer.h"

namespace ys007 {

bool TransferRows(RowSet& live, RowSet& history) {
  if (!live.RowsCopy(1, live.RowCount(), Buffer::kPrimary, history, 1, Buffer::kPrimary).ok()) return false;
  live.RowsMove(1, live.RowCount(), Buffer::kPrimary, live, 1, Buffer::kDelete).IgnoreError();
  return true;
}

}  // namespace ys007
