// RowSet: the rows of one row-set definition, in three buffers, read and
// saved through a Transaction.
//
// Buffers and what moves a row between them (rows are numbered from 1):
//
//   operation              primary                 filter              delete
//   Retrieve               emptied, then filled    emptied             emptied (kept with kKeepDeletions)
//   RowsCopy (target)      copies enter as new rows, or in the filter or delete buffer when asked
//   RowsMove               rows leave the source buffer for the target buffer; within one row set
//                          they keep whether they are new, into another row set they arrive as new
//   Filter                 rows failing the filter go to the filter buffer; filtered rows passing it return
//   Update                 new rows (primary and filter) are INSERTed; rows of the delete buffer that
//                          were read are DELETEd by their key values as read; new rows in the delete
//                          buffer are dropped. A DELETE that removes no row (it changed or vanished
//                          since the read) or several fails the save, as a rejected statement does,
//                          and so does an INSERT that adds other than one row. The rows of each
//                          statement go to the database in one batch (Statement::ExecuteBatch).
//                          Success: delete buffer emptied, new rows become read rows.
//                          Failure: everything stays pending; what the save wrote before the
//                          failure may stay in the transaction, for the caller to roll back.
//
// Size: rows are immutable and shared (a copy into another row set is the
// same Row). A retrieve's rows are fetched when something first needs them
// (a row count, an item, a copy or move from the primary buffer, a filter);
// until then the primary buffer holds only rows inserted before row 1, which
// is all a history row set ever receives, so a history table that nothing
// reads is never fetched. The fetch sees what the transaction sees at that
// moment; the row set's own successful save before the fetch is accounted for.
//
// A RowSet is used from one thread. Rows that cannot be converted to their
// column's type, a fetch that fails after its retrieve succeeded, and items
// outside the buffer are RuntimeErrors (runtime_error.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filter_expression.h"
#include "platform/row_buffer.h"
#include "platform/row_set_definition.h"
#include "platform/statement_builder.h"
#include "platform/status.h"
#include "platform/transaction.h"
#include "platform/value.h"

namespace ys007 {

enum class Buffer { kPrimary, kFilter, kDelete };

enum class RetrieveMode {
  kDropAll,         // rows, pending changes and filter are dropped
  kKeepDeletions,   // rows marked for deletion stay pending (reads of dependant rows, one parent at a time)
};

class RowSet {
 public:
  explicit RowSet(const RowSetDefinition& definition) : definition_(definition) {}
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;

  const RowSetDefinition& definition() const { return definition_; }

  // Later reads and saves go through `transaction`.
  void SetTransObject(Transaction& transaction);

  // Drops rows, pending changes (see RetrieveMode) and filter, then reads the
  // definition's SELECT with one text argument per retrieval argument, in
  // order. Fails (kInvalidArgument: no transaction bound, wrong number of
  // arguments; kDatabaseError: the SELECT was rejected) with the row set left
  // empty; until a later Retrieve succeeds its Update returns -1, because
  // what it holds is not what the table holds.
  Status Retrieve(std::span<const Value> arguments, RetrieveMode mode = RetrieveMode::kDropAll);

  // Rows in the primary buffer.
  std::int64_t RowCount();

  // The typed value in `row` (from 1) of the primary buffer; null stays null.
  Value GetItem(std::int64_t row, std::string_view column);
  Value GetItemString(std::int64_t row, std::string_view column);    // a char column
  Value GetItemDecimal(std::int64_t row, std::string_view column);   // a decimal or integer column
  Value GetItemDateTime(std::int64_t row, std::string_view column);  // a datetime column

  // Copies rows start..end of `source` into `target` before row `before` of
  // `target_buffer`, as new rows; the source is unchanged; end < start copies
  // nothing. kInvalidArgument for rows outside the buffers or definitions
  // whose columns differ, with nothing changed.
  Status RowsCopy(std::int64_t start, std::int64_t end, Buffer source, RowSet& target, std::int64_t before,
                  Buffer target_buffer);
  // Moves rows start..end of `source` to `target` before row `before` of
  // `target_buffer`; later rows of the source move up.
  Status RowsMove(std::int64_t start, std::int64_t end, Buffer source, RowSet& target, std::int64_t before,
                  Buffer target_buffer);

  // Sets the expression that Filter applies; kInvalidArgument when it does not compile.
  Status SetFilter(std::string_view expression);
  // Rows of the primary and filter buffers for which the expression is false
  // end in the filter buffer, the others in the primary buffer, in order.
  Status Filter();

  // Saves the pending changes (see the table above); 1 when every statement
  // succeeded, -1 otherwise. Never commits.
  [[nodiscard]] int Update();

  // Rows in a buffer, counting unfetched rows of the primary buffer.
  std::int64_t BufferCount(Buffer buffer);

 private:
  RowBuffer& BufferOf(Buffer buffer);
  // Fetches the retrieved rows if they have not been fetched yet.
  void Materialize();
  bool NeedsMaterialize(Buffer buffer) const { return buffer != Buffer::kDelete && pending_read_.has_value(); }
  std::size_t ColumnIndexOrThrow(std::string_view column) const;
  ColumnType::Kind ColumnKind(std::string_view column) const;

  struct RowRange {
    std::size_t first;  // index from 0
    std::size_t count;
  };
  // Rows start..end of `source`; kInvalidArgument outside the buffer.
  Result<RowRange> RangeOf(std::int64_t start, std::int64_t end, Buffer source);
  // Where rows inserted before row `before` of the target buffer go.
  Result<std::size_t> InsertionIndex(RowSet& target, std::int64_t before, Buffer target_buffer);

  // A statement of the save and the columns of a row it binds, in order.
  struct PreparedSave {
    Statement* statement = nullptr;
    std::vector<std::size_t> columns;
  };
  struct SaveStatements {
    std::vector<std::size_t> keys;  // key columns, for the IS NULL variant of the DELETE
    PreparedSave delete_by_key;
    PreparedSave insert;
  };
  Status PrepareSaves();
  Status DeleteRows(const std::vector<const Row*>& rows);
  // Runs `save` for every row in one batch; `judge` checks what each run did.
  using RowJudge = std::function<Status(const Row& row, std::int64_t changed)>;
  Status RunBatch(const PreparedSave& save, const std::vector<const Row*>& rows, const RowJudge& judge);
  void NoteFailure(const Status& status);

  struct PendingRead {
    Statement* statement;
    std::vector<std::optional<std::string>> arguments;  // the bound texts, owned here until the fetch
    bool saved_since = false;            // an Update wrote new rows into the table meanwhile
  };

  const RowSetDefinition& definition_;
  Transaction* transaction_ = nullptr;
  RowBuffer primary_, filter_, delete_;
  std::optional<PendingRead> pending_read_;
  std::optional<FilterExpression> filter_expression_;
  bool read_failed_ = false;
  // Statements of the saves, prepared at the first save, reused for every row.
  std::optional<SaveStatements> saves_;
};

}  // namespace ys007
