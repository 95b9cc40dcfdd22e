#include "platform/data/server_statements.h"

namespace ys007 {

Status RunDirect(Transaction& sqlca, const std::string& sql, const std::function<void(SharedRow)>& on_row,
                 const std::vector<StoredValue>& bound) {
  Result<Statement*> statement = sqlca.Prepare(sql);
  if (!statement.ok()) return statement.status();
  Status read = (*statement)->Query(bound, on_row ? on_row : [](SharedRow) {});
  if (!read.ok()) return read.WithStatement(sql);
  return read;
}

Result<std::vector<std::int64_t>> IntegersOf(Transaction& sqlca, const std::string& sql,
                                             const std::vector<StoredValue>& bound) {
  std::vector<std::int64_t> integers;
  Status read = RunDirect(
      sqlca, sql,
      [&integers](SharedRow row) {
        integers.clear();
        for (std::size_t i = 0; i < row->size(); ++i) {
          integers.push_back(row->at(i).kind() == StoredValue::Kind::kInteger ? row->at(i).integer() : -1);
        }
      },
      bound);
  if (!read.ok()) return read;
  return integers;
}

Result<MoveOutcome> UnderSavepoint(Transaction& sqlca, const std::function<Result<MoveOutcome>()>& body) {
  constexpr const char* kUndo[] = {"ROLLBACK TO SAVEPOINT ys007_set_move", "RELEASE SAVEPOINT ys007_set_move"};
  // The undo is made ready while the transaction is sound: a statement made
  // in an earlier transaction is made again at its first use, which
  // PostgreSQL refuses in a transaction a failure has aborted, so that the
  // undo would fail just where it is needed.
  for (const char* command : kUndo) {
    if (!sqlca.Prepare(command).ok()) return MoveOutcome::kUndone;
  }
  if (!RunDirect(sqlca, "SAVEPOINT ys007_set_move").ok()) return MoveOutcome::kUndone;
  // Rows read ahead before the move are no longer what a read would find.
  sqlca.NoteDirectWrite();
  Result<MoveOutcome> outcome = body();
  if (outcome.ok() && *outcome == MoveOutcome::kStands && RunDirect(sqlca, kUndo[1]).ok()) {
    return MoveOutcome::kStands;
  }
  for (const char* command : kUndo) {
    if (Status s = RunDirect(sqlca, command); !s.ok()) {
      // No savepoint to go back to: the database ended the transaction
      // with the failure (a trigger's RAISE(ROLLBACK), a full disk), and
      // the transaction learns it now, as when a statement of its own meets
      // it: nothing more runs, the run fails and rolls back, and no row
      // path is taken on a transaction that is no more.
      sqlca.NoteDirectFailure();
      return outcome.ok() ? s : outcome.status();
    }
  }
  return MoveOutcome::kUndone;
}

Status SoundPlans(Transaction& sqlca) {
  for (const char* setting : {"SELECT set_config('jit', 'off', true) AS ys007_set_plan",
                              "SELECT set_config('work_mem', '256MB', true) AS ys007_set_plan"}) {
    if (Status s = RunDirect(sqlca, setting); !s.ok()) return s;
  }
  return Status::Ok();
}

namespace {

// Runs `body` with the setting `name` at `value` for the transaction, and
// puts back the one it had once `body` stands.
Result<MoveOutcome> WithSetting(Transaction& sqlca, const std::string& name, const std::string& value,
                                const std::string& alias, const std::function<Result<MoveOutcome>()>& body) {
  std::string was;
  Status read = RunDirect(sqlca, "SELECT current_setting('" + name + "') AS " + alias,
                          [&was](SharedRow row) { was = std::string(row->at(0).bytes()); });
  if (!read.ok()) return read;
  if (Status s = RunDirect(sqlca, "SELECT set_config('" + name + "', '" + value + "', true) AS " + alias); !s.ok()) {
    return s;
  }
  Result<MoveOutcome> outcome = body();
  if (!outcome.ok() || *outcome != MoveOutcome::kStands) return outcome;
  if (Status s = RunDirect(sqlca, "SELECT set_config('" + name + "', ?, true) AS " + alias, {},
                           {StoredValue::Text(was)});
      !s.ok()) {
    return s;
  }
  return MoveOutcome::kStands;
}

}  // namespace

Result<MoveOutcome> GivingWayToLocks(Transaction& sqlca, const std::function<Result<MoveOutcome>()>& body) {
  return WithSetting(sqlca, "lock_timeout", "1ms", "ys007_set_timeout", body);
}

Result<MoveOutcome> HashedJoins(Transaction& sqlca, const std::function<Result<MoveOutcome>()>& body) {
  return WithSetting(sqlca, "enable_nestloop", "off", "ys007_set_plan", body);
}

Result<std::optional<std::vector<std::int64_t>>> MovedByOneStatement(Transaction& sqlca, const std::string& sql,
                                                                     const std::vector<StoredValue>& bound,
                                                                     const CountsJudge& stand, bool hashed_joins) {
  return MovedByOneStatement(
      sqlca, [&]() { return IntegersOf(sqlca, sql, bound); }, stand, hashed_joins);
}

Result<std::optional<std::vector<std::int64_t>>> MovedByOneStatement(Transaction& sqlca, const CountsRead& move,
                                                                     const CountsJudge& stand, bool hashed_joins) {
  std::vector<std::int64_t> counts;
  const std::function<Result<MoveOutcome>()> run = [&]() -> Result<MoveOutcome> {
    Result<std::vector<std::int64_t>> found = move();
    if (!found.ok()) return found.status();
    counts = std::move(*found);
    return stand(counts) ? MoveOutcome::kStands : MoveOutcome::kUndone;
  };
  Result<MoveOutcome> outcome = UnderSavepoint(sqlca, [&]() -> Result<MoveOutcome> {
    if (Status s = SoundPlans(sqlca); !s.ok()) return s;
    return GivingWayToLocks(sqlca, [&]() -> Result<MoveOutcome> { return hashed_joins ? HashedJoins(sqlca, run) : run(); });
  });
  if (!outcome.ok()) return outcome.status();
  if (*outcome == MoveOutcome::kUndone) return std::optional<std::vector<std::int64_t>>{};
  return std::optional<std::vector<std::int64_t>>{std::move(counts)};
}

}  // namespace ys007
