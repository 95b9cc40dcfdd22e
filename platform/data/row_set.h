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
//                          buffer are dropped. A DELETE that removes no row (it changed or vanished
//                          since the read) or several fails the save, as a rejected statement does,
//                          and so does an INSERT that adds other than one row. The rows of each
//                          statement go to the database in one batch (Statement::ExecuteRowWork).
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
// Retrieval compares by the columns' declared types, a char column trailing
// blanks aside (char_comparison.h): the SELECT narrows the rows as far as the
// database's own comparison can (using its indexes), and each fetched row is
// then checked by type (retrieval_filter.h).
//
// Moves inside the database: a row read from a table that has row addresses
// (RowMover::RowAddress) carries its address as one more value after the
// definition's columns. When the rows a live row set's save deletes were
// copied unchanged (the same Row, no column mapping) into the new rows of a
// history row set whose table stores each column as the live table declares
// it, the live save has the database copy and delete them by address, in
// groups (kRowsPerMove), in the order the history's save would insert them;
// the history's save then counts them and sends nothing for them. The DELETE
// still comes with the live save, before the history's save, and a history
// row set is saved right after its live one (the steps' save rule). A group
// the database undoes, and every group after it, goes the row path below,
// so a failure and its message are those of the row alone; rows of other
// layouts (a column mapping), rows a script changed (another Row) and pairs
// whose declared types differ always go that way.
//
// Narrow reads: a read of such a table fetches at first only the key
// columns, the columns its filter decides on and those a caller said it will
// read of every row (FetchWithKeys); the others hold null in a narrow row
// (BufferedRow::narrow). Whatever needs one of them gets the row whole
// first, fetched again by its address in the same transaction, for every
// narrow row held at once: an item of such a column, a Filter over one, a
// copy into another layout or into the row set itself, a move into another
// row set, a save that inserts the row or deletes it row by row. Narrow rows
// copied unchanged are lent to one other row set only, and the row set that
// read them makes them whole there too. A row whose transaction has ended
// can no longer be made whole: asking for such a column is an error, never
// a null.
//
// A save refuses, before its first DELETE, a table with a column that the
// definition does not carry, since deleting its rows would lose that column's
// values. Every save failure names the table and the key values of its row.
//
// A RowSet is used from one thread. Rows that cannot be converted to their
// column's type, a fetch that fails after its retrieve succeeded, and items
// outside the buffer are RuntimeErrors (runtime_error.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/column_mapping.h"
#include "platform/data/filter_expression.h"
#include "platform/data/retrieval_filter.h"
#include "platform/values/row_buffer.h"
#include "platform/data/row_set_definition.h"
#include "platform/data/statement_builder.h"
#include "platform/values/status.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

enum class Buffer { kPrimary, kFilter, kDelete };

enum class RetrieveMode {
  kDropAll,         // rows, pending changes and filter are dropped
  kKeepDeletions,   // rows marked for deletion stay pending (reads of dependant rows, one parent at a time)
};

class RowSet {
 public:
  explicit RowSet(const RowSetDefinition& definition) : definition_(definition) {}
  ~RowSet();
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
  // fetched together now (Statement::QueryEach: one exchange with the
  // database for many reads). Each later Retrieve of the next announced
  // arguments then takes its rows from here, as long as nothing has been
  // written through the transaction since (Transaction::view), which is what
  // its own read would have found; a read that failed here fails that
  // Retrieve's fetch, as its own read would have failed, and a SELECT that
  // could not be begun or prepared fails the first Retrieve. A Retrieve of
  // other arguments, or any write, drops what is left.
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
  Value GetItemDateTime(std::int64_t row, std::string_view column);  // a datetime column; for tests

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
  // succeeded, -1 otherwise. Never commits.
  [[nodiscard]] int Update();

  // For tests: rows in a buffer, counting unfetched rows of the primary buffer.
  std::int64_t BufferCount(Buffer buffer);

  // Asks that the reads from now on fetch `column` with the keys, for a
  // caller that will read it of every row (see narrow reads above).
  void FetchWithKeys(std::string_view column);

  // Rows a move inside the database takes in one group.
  static constexpr std::size_t kRowsPerMove = 5000;

 private:
  RowBuffer& BufferOf(Buffer buffer);
  // Fetches the retrieved rows if they have not been fetched yet.
  void Materialize();
  bool NeedsMaterialize(Buffer buffer) const { return buffer != Buffer::kDelete && pending_read_.has_value(); }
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

  // A statement of the save and the columns of a row it binds, in order.
  struct PreparedSave {
    Statement* statement = nullptr;
    std::vector<std::size_t> columns;
    std::optional<Statement::RowWork> work;  // what a run does, when it is one of the two plain forms
  };
  struct SaveStatements {
    bool table_checked = false;     // CheckTableIsCarriedWhole passed
    std::vector<std::size_t> keys;  // key columns, for the IS NULL variant of the DELETE
    PreparedSave delete_by_key;
    PreparedSave insert;
  };
  Status PrepareSaves();
  // Refuses to delete from a table that has a column the definition does not
  // carry: the history copy would not receive that column's values.
  Status CheckTableIsCarriedWhole();
  Status DeleteRows(const std::vector<const Row*>& rows, std::int64_t& deleted);
  // Moves inside the database the `deletions` whose copies wait in the row
  // set they were copied into, and takes them out of `deletions`; the rest
  // are left for DeleteRows. Fails when a move failed in a way the
  // transaction cannot go on after; a group the database refused is no
  // failure: its rows are left for DeleteRows.
  Status MoveInsideDatabase(std::vector<const Row*>& deletions, std::int64_t& deleted);
  // The move into `history`, when its table stores copies exactly as the
  // live table holds them; nothing otherwise.
  std::optional<RowMove> MoveInto(RowSet& history);
  // "the row with key CGSH='01', CKMDM='1122'", for messages about one row.
  // A row `inserted` is not known by an id its table numbers it with: the id
  // it holds is the one it was read with, named as such.
  std::string RowForMessage(const Row& row, bool inserted = false) const;
  // Runs `save` for every row in one batch; `judge` checks the count of rows
  // each run changed, and the counts it passed are added to `changed_rows`.
  // A failure names what was `doing` and the row.
  using CountJudge = std::function<Status(std::int64_t changed)>;
  Status RunBatch(const PreparedSave& save, const std::vector<const Row*>& rows, const char* doing,
                  const CountJudge& judge, std::int64_t& changed_rows);
  void NoteFailure(const Status& status);

  // Builds the SELECT for the bound transaction's database, once.
  Status BuildSelectOnce();
  // For the SELECT: which of the char columns the filter compares hold only
  // texts in the database (Connection::TextOnlyColumns); empty for none.
  std::vector<bool> TextOnlyColumns();
  // Begins the transaction if needed and prepares the SELECT.
  Result<Statement*> PrepareSelect();
  // As PrepareSelect, for a Retrieve of `arguments`: when that is the first
  // read ReadAhead was told of and it could not prepare, its failure.
  Result<Statement*> PrepareSelectFor(const std::vector<BoundArgument>& arguments);
  // What ReadAhead fetched for the read of `arguments` (its rows, or its
  // failure), when it is the next one announced and nothing was written
  // since; else nothing, and what was read ahead is dropped.
  std::optional<Result<std::vector<SharedRow>>> TakeReadAhead(const std::vector<BoundArgument>& arguments);
  // Checks `arguments` as Retrieve takes them; the values bound for them.
  Result<std::vector<BoundArgument>> BindArguments(std::span<const Value> arguments) const;
  // What ReadAhead fetched, for the reads still to come in order.
  struct ReadsAhead {
    std::uint64_t view;  // of the transaction when they were read
    std::vector<std::vector<Value>> arguments;  // of each read, as Retrieve takes them
    std::vector<std::vector<SharedRow>> rows;  // of each read made, filtered
    Status failure;                            // of read number rows.size(), if one failed
    std::size_t next = 0;                      // the read to serve next
    Status not_prepared;                       // why the SELECT could not be prepared: the first Retrieve's failure
  };
  struct PendingRead {
    Statement* statement;
    std::vector<BoundArgument> arguments;
    RetrievalFilter filter;               // keeps exactly the rows that match by type
    bool saved_since = false;             // an Update wrote new rows into the table meanwhile
  };

  const RowSetDefinition& definition_;
  Transaction* transaction_ = nullptr;
  RowBuffer primary_, filter_, delete_;
  std::optional<PendingRead> pending_read_;
  std::optional<ReadsAhead> reads_ahead_;
  std::optional<FilterExpression> filter_expression_;
  bool read_failed_ = false;
  // Statements of the saves, prepared at the first save, reused for every row.
  std::optional<SaveStatements> saves_;
  // Why PrepareSaves failed, in transaction `saves_failed_in_` of
  // `saves_failed_with_`: a statement that writes a table takes the table's
  // lock as it is prepared, and preparing again would wait out another
  // connection's lock a second time.
  Status saves_failure_;
  const Transaction* saves_failed_with_ = nullptr;
  std::uint64_t saves_failed_in_ = 0;
  std::optional<BuiltStatement> select_;  // built at the first retrieve; the definition never changes
  std::optional<ColumnMapping> copy_mapping_;  // into the last target of another layout
  RowSet* copied_into_ = nullptr;              // the last row set that took unchanged copies of read rows
  std::optional<bool> copies_verbatim_;        // MoveInto's verdict on the declared types for copied_into_
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> declared_types_;  // by table, DeclaredTypeOf

  // Narrow reads.
  using RowReplacements = std::map<const Row*, SharedRow>;
  // Fetches the unread columns of this row set's narrow rows (all of them,
  // or those in `only`, sorted), wherever this row set or the one it lent
  // them to holds them, and puts the whole rows in their place; what took
  // the place of what goes to `replaced` when given.
  Status FetchUnreadColumns(const std::vector<const Row*>* only, RowReplacements* replaced = nullptr);
  // Makes every row held here whole, through the row set that read it.
  Status MakeWhole();
  // As MakeWhole, for callers that hand out values: a failure is a RuntimeError.
  void MakeWholeOrThrow();
  // Whether a buffer holds a narrow row.
  bool AnyNarrow();
  // Whether the narrow rows held here were read with `column`.
  bool NarrowRowsHold(std::size_t column) const;
  // A row of a narrow read in the definition's layout, the columns not
  // fetched null: as the backend built it (spread_), or from the fetched
  // columns and the address, where the statement left the spread unapplied.
  SharedRow Widen(SharedRow row, Row::Builder& builder) const;
  std::vector<bool> fetched_;               // the columns a read fetches; empty: every column
  RowSpread spread_;                        // where a narrow read's values go, when fetched_ is set
  std::vector<std::string> fetched_with_keys_;  // FetchWithKeys
  std::string address_;                     // how a read row's address is read, if it is
  // Where a read row holds its address, after the definition's columns; none without one.
  std::optional<std::size_t> AddressColumn() const {
    return address_.empty() ? std::nullopt : std::optional<std::size_t>(definition_.columns.size());
  }
  bool holds_narrow_ = false;               // a buffer may hold a narrow row
  // The lending of narrow rows between two row sets, kept on both sides:
  // each link is ended on both before either side is pointed elsewhere or
  // destroyed, so that neither keeps a pointer to one that has gone.
  RowSet* narrow_source_ = nullptr;         // the row set that read the narrow rows held here
  RowSet* narrow_borrower_ = nullptr;       // the one other row set this one's narrow rows were copied into
  // This row set borrows from its source no more.
  void ForgetNarrowSource();
  // This row set lends to its borrower no more.
  void ForgetNarrowBorrower();
  std::uint64_t narrow_transaction_ = 0;    // Transaction::transaction_number of their read
  bool copies_fill_history_ = false;           // and whether the copies fill every column of its table
};

}  // namespace ys007
