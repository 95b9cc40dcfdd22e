// RowSet: the rows of one row-set definition, in three buffers, read and
// saved through a Transaction.
//
// Buffers and what moves a row between them (rows are numbered from 1):
//
//   operation              primary                 filter              delete
//   Retrieve               emptied, then filled    emptied             emptied (kept with kKeepDeletions)
//   Reset                  emptied                 emptied             emptied
//   RowsCopy (target)      copies enter as new rows, or in the filter or delete buffer when asked
//   RowsMove               rows leave the source buffer for the target buffer; within one row set
//                          they keep whether they are new, into another row set they arrive as new
//   Filter                 rows failing the filter go to the filter buffer; filtered rows passing it return
//   Update                 new rows (primary and filter) are INSERTed; rows of the delete buffer that
//                          were read are DELETEd by their key values as read; new rows in the delete
//                          buffer are dropped; rows a move inside the database wrote already (stored)
//                          are counted and not sent. Two rows to delete that hold the same key
//                          values fail the save before it writes anything (batched_save.h). A DELETE
//                          that removes no row (it changed or vanished since the read) or several
//                          fails the save, as a rejected statement does, and so does an INSERT that
//                          adds other than one row.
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
// How a read fetches, compares and reads ahead: row_set_reader.h.
//
// Narrow reads: a read of a table whose rows have addresses fetches at first
// only some columns (row_set_reader.h); the others hold null in a narrow row.
// Whatever needs one of them gets the row whole first, fetched again by its
// address in the same transaction, for every narrow row held at once: an item
// of such a column, a Filter over one, a copy into another layout or into the
// row set itself, a move into another row set, a save that writes the row.
// Narrow rows copied unchanged into another row set stay narrow there; both
// row sets hold the read they came from (narrow_read.h), which makes a row
// whole once for all its holders. A row set holds the narrow rows of one read
// at a time. A row whose transaction has ended can no longer be made whole:
// asking for such a column is an error, never a null.
//
// Moves inside the database: a row set holds no other row set and writes
// only its own table. The move of a live/history pair by the rows' addresses
// is the pair's (pair_move.h), which drives both saves (BeginSave, FinishSave).
//
// A RowSet is used from one thread. Rows that cannot be converted to their
// column's type, a fetch that fails after its retrieve succeeded, and items
// outside the buffer are RuntimeErrors (runtime_error.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/batched_save.h"
#include "platform/data/column_mapping.h"
#include "platform/data/filter_expression.h"
#include "platform/data/narrow_read.h"
#include "platform/data/row_set_definition.h"
#include "platform/data/row_set_reader.h"
#include "platform/data/transaction.h"
#include "platform/values/row_buffer.h"
#include "platform/values/status.h"
#include "platform/values/value.h"

namespace ys007 {

enum class Buffer { kPrimary, kFilter, kDelete };

enum class RetrieveMode {
  kDropAll,         // rows, pending changes and filter are dropped
  kKeepDeletions,   // rows marked for deletion stay pending (reads of dependant rows, one parent at a time)
};

class RowSet {
 public:
  explicit RowSet(const RowSetDefinition& definition)
      : definition_(definition), reader_(definition), save_(definition) {}
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;

  const RowSetDefinition& definition() const { return definition_; }

  // Later reads and saves go through `transaction`.
  void SetTransObject(Transaction& transaction);

  // Drops rows, pending changes (see RetrieveMode) and filter, then reads the
  // definition's SELECT with one text argument per retrieval argument, in
  // order. Fails (kInvalidArgument: no transaction bound, wrong number of
  // arguments; kDatabaseError: the SELECT was rejected or the transaction
  // could not begin; kTransactionEnded: the database ended it) with the row
  // set left empty; until a later Retrieve succeeds its Update returns -1,
  // because what it holds is not what the table holds.
  Status Retrieve(std::span<const Value> arguments, RetrieveMode mode = RetrieveMode::kDropAll);

  // Announces the reads that are to come, one Retrieve for each set of
  // arguments in `argument_sets`, in that order, so that their rows can be
  // fetched together now; each Retrieve then finds what its own read would
  // have found (RowSetReader::ReadAhead).
  void ReadAhead(std::span<const std::vector<Value>> argument_sets);

  // Drops rows, pending changes and filter without reading: a row set whose
  // first read keeps deletions starts from nothing an earlier run left.
  void Reset();

  // Rows in the primary buffer.
  std::int64_t RowCount();

  // The typed value in `row` (from 1) of the primary buffer; null stays null.
  Value GetItem(std::int64_t row, std::string_view column);
  // As GetItem, except that a stored value which does not read as its
  // column's type is a kBadData failure naming the value, for callers that
  // treat it as unknown.
  Result<Value> TryGetItem(std::int64_t row, std::string_view column);
  Value GetItemString(std::int64_t row, std::string_view column);    // a char column
  Value GetItemDecimal(std::int64_t row, std::string_view column);   // a decimal or integer column

  // Copies rows start..end of `source` into `target` before row `before` of
  // `target_buffer`, as new rows; the source is unchanged; end < start copies
  // nothing. Into a definition whose columns differ but whose key is the same,
  // each row is carried column by column (column_mapping.h). With nothing
  // changed: kInvalidArgument for rows outside the buffers or definitions
  // that cannot be mapped, kBadData when the copy of a row would lose a value.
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
  // succeeded, -1 otherwise. Never commits. The same as FinishSave(BeginSave()).
  [[nodiscard]] int Update();

  // Update in two halves, for a mover that writes some of the rows itself in
  // between (pair_move.h). BeginSave makes every check that comes before the
  // save's first write and lists what the save writes; the mover may mark
  // rows of the list stored (written already: counted, not sent); FinishSave
  // writes the rest and settles the buffers, or, given a failure, fails the
  // save with it as Update fails. Nothing may change the row set in between.
  struct PendingSave {
    std::vector<BufferedRow*> deletions;   // read rows of the delete buffer, in buffer order
    std::vector<BufferedRow*> insertions;  // new rows of the primary, then the filter buffer, in save order
  };
  Result<PendingSave> BeginSave();
  [[nodiscard]] int FinishSave(Result<PendingSave> begun);

  // Asks that the reads from now on fetch `column` with the keys, for a
  // caller that will read it of every row (see narrow reads above).
  void FetchWithKeys(std::string_view column) { reader_.FetchWithKeys(column); }
  // Asks that the reads from now on give their rows in the order of the
  // definition's key (KeyOrder), not in whatever order the database's plan
  // gives them, for a caller whose copies must go in in an order that does
  // not change with the plan (the ids a history table generates follow it).
  void ReadInKeyOrder() { reader_.ReadInKeyOrder(); }

  // The transaction bound (SetTransObject); null before.
  Transaction* transaction() const { return transaction_; }

  // Extra methods (for testing): a datetime column's typed value, as
  // GetItemString gives a char column's; a buffer's rows, unfetched ones too.
  Value GetItemDateTimeForTest(std::int64_t row, std::string_view column);
  std::int64_t BufferCountForTest(Buffer buffer);

 private:
  RowBuffer& BufferOf(Buffer buffer);
  // Fetches the retrieved rows if they have not been fetched yet.
  void Materialize();
  bool NeedsMaterialize(Buffer buffer) const { return buffer != Buffer::kDelete && reader_.pending(); }
  std::size_t ColumnIndexOrThrow(std::string_view column) const;
  ColumnType::Kind ColumnKind(std::string_view column) const;
  // How rows of this row set are copied into `target`: null when they are
  // copied as they are.
  Result<const ColumnMapping*> MappingInto(const RowSet& target);
  // How the database declares `column` of this row set's tables, for a
  // message; empty when it declares no type or cannot be asked.
  std::string DeclaredTypeOf(const ColumnDefinition& column);

  struct RowRange {
    std::size_t first;  // index from 0
    std::size_t count;
  };
  // Rows start..end of `source`; kInvalidArgument outside the buffer.
  Result<RowRange> RangeOf(std::int64_t start, std::int64_t end, Buffer source);
  // Where rows inserted before row `before` of the target buffer go.
  Result<std::size_t> InsertionIndex(RowSet& target, std::int64_t before, Buffer target_buffer);
  void NoteFailure(const Status& status);

  // Narrow reads. Makes whole the narrow rows among `holders`, rows of this
  // row set's buffers; without them, every row held here.
  Status MakeWhole(const std::vector<BufferedRow*>& holders);
  Status MakeWhole();
  // As MakeWhole, for callers that hand out values: a failure is a RuntimeError.
  void MakeWholeOrThrow();
  // Drops the narrow read once no buffer holds a row of it.
  void ForgetNarrowReadIfUnused();

  const RowSetDefinition& definition_;
  Transaction* transaction_ = nullptr;
  RowBuffer primary_, filter_, delete_;
  RowSetReader reader_;
  BatchedSave save_;
  std::optional<FilterExpression> filter_expression_;
  bool read_failed_ = false;
  std::optional<ColumnMapping> copy_mapping_;  // into the last target of another layout
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> declared_types_;  // by table, DeclaredTypeOf
  // The read whose narrow rows the buffers may hold (null: none), and
  // whether this row set made it, or holds copies of another's rows.
  std::shared_ptr<NarrowRead> narrow_;
  bool narrow_own_ = false;
};

}  // namespace ys007
