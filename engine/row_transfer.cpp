/*
 * Transfers the whole live buffer in one call; refusal returns false.
 */
#include "engine/row_transfer.h"

namespace ys007 {

bool TransferRows(PairMove& pair) { return pair.Transfer(1, pair.live().RowCount()).ok(); }

}  // namespace ys007
