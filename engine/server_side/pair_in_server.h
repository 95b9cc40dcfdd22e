// A pair moved in the server: every row a live row set's retrieve would read
// (its retrieval filter, with the retrieve's arguments) copied into the
// history table and deleted, by statements that run in the database
// (platform/data/set_move.h), where the step would move every row it reads
// and no row needs the program.
//
// The pair's rows take this way only where the result is the row path's
// (server_pair.h: the pair, its filter and its keys); otherwise nothing is
// written and the step takes the row path, which then meets whatever it
// meets as it always did.
//
// The counts are checked: the rows deleted are the rows selected, and the
// copies inserted are as many. A statement that fails, or counts that
// differ, fail the step as a failed save fails it (the run rolls back); the
// saves are told to the run's observer as the row sets' saves tell them,
// the live table's first.
#pragma once

#include <span>

#include "engine/save_rule.h"
#include "platform/data/row_set.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

// True when the pair's rows were moved in the server, or the attempt failed
// the step (recorded in `saves` and sqlca); false when nothing was written
// and the caller takes the row path.
bool MovedInServer(Transaction& sqlca, RowSet& live, RowSet& history, std::span<const Value> arguments,
                   SaveRule& saves);

}  // namespace ys007
