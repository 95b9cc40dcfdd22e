/*
 * Tries the move in stages: the save rule, the pair's layout, its filter and its keys can each
 * hand the step back with false before the move is attempted, and one condition serves both the
 * key check and the move.
 */
#include "engine/server_side/pair_in_server.h"

#include "engine/server_side/server_pair.h"
#include "platform/data/set_move.h"

namespace ys007 {

bool MovedInServer(Transaction& sqlca, RowSet& live, RowSet& history, std::span<const Value> arguments,
                   SaveRule& saves) {
  if (!ServerMayMove(sqlca, saves)) return false;
  std::optional<ServerPair> pair = AddressedPair(sqlca, live, history);
  if (!pair) return false;
  std::optional<Condition> condition = ExactFilter(sqlca, *pair, arguments);
  if (!condition) return false;
  switch (KeysOf(sqlca, live, *pair, *condition, saves)) {
    case Keys::kUnique: break;
    case Keys::kShared: return false;  // the row path fails on them, naming the key
    case Keys::kStepFailed: return true;
  }

  SetMove move{pair->live->update_table, pair->history->update_table, pair->live_columns, pair->history_columns,
               condition->sql, condition->bound};
  Result<SetMoveCounts> counts = MoveWhere(sqlca, pair->address, move);
  // Last exit to the row path: from here on the answer is true even on failure, so the caller does
  // not process the rows again.
  if (counts.ok() && counts->undone) return false;
  if (!counts.ok()) {
    sqlca.observer().RowsSaved(pair->live->update_table, 0, 0);
    return FailStep(sqlca, live, counts.status().WithContext(MovingInDatabase(*pair)), saves);
  }
  // The result is not needed: whether the counts agree or fail the step, the row path must not
  // follow.
  TellAndCheck(sqlca, live, *pair, *counts, saves);
  return true;
}

}  // namespace ys007
