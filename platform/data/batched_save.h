// BatchedSave: the statements of a row set's save and how its rows go to
// the database: a DELETE by the key values as read for each row to delete,
// an INSERT for each new row, the rows of each statement in one batch
// (Statement::ExecuteRowWork), each run's count judged as it comes back.
//
// Before its first DELETE a save refuses, with nothing written, a table with
// a column that the definition does not carry (its values would be lost with
// the rows) and two rows to delete that hold the same key values (a DELETE
// by that key would remove them both, and any path that deleted them by
// address instead would hide that the key does not identify a row). Every
// failure names the table's row by its key values.
//
// The statements are prepared once per connection, at the first save that
// has a row to write; a prepare that failed fails every save of the same
// transaction without being tried again, since preparing a statement that
// writes a table takes the table's lock and would wait out another
// connection's lock a second time. One object per row set, used from its thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/row_set_definition.h"
#include "platform/data/transaction.h"
#include "platform/values/row.h"
#include "platform/values/status.h"

namespace ys007 {

class BatchedSave {
 public:
  explicit BatchedSave(const RowSetDefinition& definition) : definition_(definition) {}
  BatchedSave(const BatchedSave&) = delete;
  BatchedSave& operator=(const BatchedSave&) = delete;

  // The statements belong to the connection they were prepared on: a save
  // through another transaction prepares its own.
  void Rebind();

  // Prepares the DELETE by key and the INSERT for `transaction`, once.
  Status Prepare(Transaction& transaction);
  // The checks made before the first of `rows` is deleted (see above);
  // after a successful Prepare.
  Status CheckDeletions(Transaction& transaction, const std::vector<const Row*>& rows);
  // Deletes `deletions` by their keys, then inserts `insertions`, adding
  // each row deleted to `deleted` and each inserted to `inserted`, with the
  // `moved_insertions` that a move inside the database inserted already.
  // Fails at the first row whose DELETE removes, or whose INSERT adds, other
  // than one row.
  Status Write(Transaction& transaction, const std::vector<const Row*>& deletions,
               const std::vector<const Row*>& insertions, std::int64_t moved_insertions, std::int64_t& deleted,
               std::int64_t& inserted);

 private:
  // A statement of the save and the columns of a row it binds, in order.
  struct PreparedSave {
    Statement* statement = nullptr;
    std::vector<std::size_t> columns;
    std::optional<Statement::RowWork> work;  // what a run does, when it is one of the two plain forms
  };
  struct Statements {
    bool table_checked = false;     // CheckTableIsCarriedWhole passed
    std::vector<std::size_t> keys;  // key columns, for the IS NULL variant of the DELETE
    PreparedSave delete_by_key;
    PreparedSave insert;
  };
  // Refuses to delete from a table that has a column the definition does not
  // carry: the history copy would not receive that column's values.
  Status CheckTableIsCarriedWhole(Transaction& transaction);
  // Refuses to delete two rows that hold the same key values.
  Status CheckKeysAreDistinct(const std::vector<const Row*>& rows) const;
  Status Delete(Transaction& transaction, const std::vector<const Row*>& rows, std::int64_t& deleted);
  Status Insert(Transaction& transaction, const std::vector<const Row*>& rows, std::int64_t& inserted);
  // Runs `save` for every row in one batch; `judge` checks the count of rows
  // each run changed, and the counts it passed are added to `changed_rows`.
  // A failure names what was `doing` and the row.
  using CountJudge = std::function<Status(std::int64_t changed)>;
  Status RunBatch(Transaction& transaction, const PreparedSave& save, const std::vector<const Row*>& rows,
                  const char* doing, const CountJudge& judge, std::int64_t& changed_rows) const;

  const RowSetDefinition& definition_;
  std::optional<Statements> statements_;
  // Why Prepare failed, in transaction `failed_in_` of `failed_with_` (see above).
  Status failure_;
  const Transaction* failed_with_ = nullptr;  // compared with, never followed
  std::uint64_t failed_in_ = 0;
};

// "the row with key CGSH='01', CKMDM='1122'", for messages about one row of
// `definition`. A row `inserted` is not known by an id its table numbers it
// with: the id it holds is the one it was read with, named as such.
std::string RowForMessage(const RowSetDefinition& definition, const Row& row, bool inserted = false);

}  // namespace ys007
