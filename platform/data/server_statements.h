// Statements the program runs in the database for a move of its own, beside
// the row sets: the savepoint that makes such a move all or nothing, the plan
// settings its statements want, and small reads of counts.
//
// They run on the connection as it is, outside the transaction's
// bookkeeping: a savepoint must be rolled back to before the transaction
// takes a failure for its end, and a look-up is no row of the step's tables,
// so the observer is not told of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/transaction.h"
#include "platform/values/status.h"

namespace ys007 {

// Runs `sql` and hands each row to `on_row`.
Status RunDirect(Transaction& sqlca, const std::string& sql, const std::function<void(SharedRow)>& on_row = {},
                 const std::vector<StoredValue>& bound = {});

// Runs `sql` and hands back the integers of its last row (-1 for a value
// that is no integer).
Result<std::vector<std::int64_t>> IntegersOf(Transaction& sqlca, const std::string& sql,
                                             const std::vector<StoredValue>& bound = {});

// What a move's body decides: its writes stand, or they are undone and the
// rows take the row path.
enum class MoveOutcome { kStands, kUndone };

// Runs `body` under a savepoint of its own (ys007_set_move). kStands keeps
// its writes; kUndone or a failure undo them whole (with the settings made
// under the savepoint), and the answer is kUndone: the row path then meets
// what the statements met, with the row that meets it, as it always did. A
// failure only where the undo fails too (the transaction cannot go on, and
// the first failure tells the cause, or the database ended the transaction
// itself, a trigger's RAISE(ROLLBACK) say: the savepoint went with it, and
// from then on sqlca is ended_by_database()).
Result<MoveOutcome> UnderSavepoint(Transaction& sqlca, const std::function<Result<MoveOutcome>()>& body);

// PostgreSQL, for the rest of the transaction: JIT off and the sorts in
// memory. The joins on rtrim() are misestimated far past JIT's threshold,
// and a compilation costs more than the statement. Made under the savepoint,
// they hold once the move stands.
Status SoundPlans(Transaction& sqlca);

// PostgreSQL: runs `body` with a lock timeout of 1 ms, so that a row or table
// another connection holds makes the statement give way at once (the row
// path then waits for it as long as it always did); the timeout the
// transaction had is put back when `body` succeeds.
Result<MoveOutcome> GivingWayToLocks(Transaction& sqlca, const std::function<Result<MoveOutcome>()>& body);

// PostgreSQL: runs `body` with nested-loop joins off, so that a join on a
// trimmed key is hashed (or merged) whatever the planner believes of the
// rows' numbers: its condition on rtrim() is estimated at a few rows, for
// which it would scan one side once for every row of the other. The setting
// the transaction had is put back when `body` succeeds; undone, it goes with
// the savepoint it was made under.
Result<MoveOutcome> HashedJoins(Transaction& sqlca, const std::function<Result<MoveOutcome>()>& body);

// PostgreSQL: runs `sql`, one statement that moves rows and answers their
// counts in one row, under a savepoint, with sound plans and giving way to
// locks. `stand` judges the counts: the move stands where it says so and is
// undone otherwise. The counts where it stands, nothing where it was undone;
// a failure only where the undo failed too (UnderSavepoint).
// With `hashed_joins`, the statement is planned without nested loops
// (HashedJoins).
using CountsJudge = std::function<bool(const std::vector<std::int64_t>& counts)>;
Result<std::optional<std::vector<std::int64_t>>> MovedByOneStatement(Transaction& sqlca, const std::string& sql,
                                                                     const std::vector<StoredValue>& bound,
                                                                     const CountsJudge& stand,
                                                                     bool hashed_joins = false);

// As above, for a move whose statements `move` runs and whose counts it
// gathers itself (some from a statement's own count of changed rows).
using CountsRead = std::function<Result<std::vector<std::int64_t>>()>;
Result<std::optional<std::vector<std::int64_t>>> MovedByOneStatement(Transaction& sqlca, const CountsRead& move,
                                                                     const CountsJudge& stand,
                                                                     bool hashed_joins = false);

}  // namespace ys007
