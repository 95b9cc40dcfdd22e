// The transfer every archiving step makes of the rows it has selected: each
// row of a live row set's primary buffer is copied, as a new row, in front of
// the rows of its history row set, and then moved into the live row set's
// delete buffer, so that the step's saves insert the copies and delete the
// originals.
#pragma once

#include "platform/data/pair_move.h"

namespace ys007 {

// Copies and marks every row of the pair's live primary buffer. A row is
// never marked for deletion without its copy: when the copy fails (the row
// sets' columns differ) nothing is marked and the result is false.
[[nodiscard]] bool TransferRows(PairMove& pair);

}  // namespace ys007
