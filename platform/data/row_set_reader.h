// RowSetReader: the reads of one row set: its SELECT, the read a Retrieve
// begins and the fetch that completes it when something first needs the rows,
// and the reads announced ahead (RowSet::ReadAhead).
//
// Retrieval compares by the columns' declared types, a char column trailing
// blanks aside (char_comparison.h): the SELECT narrows the rows as far as the
// database's own comparison can (using its indexes), and each fetched row is
// then checked by type (retrieval_filter.h).
//
// A read of a table that has row addresses (RowMover::RowAddress), and that
// the row set saves into, reads each row's address as one more value after
// the definition's columns, and fetches at first only the key columns, the
// columns its filter decides on and those a caller said it will read of every
// row (FetchWithKeys): the others hold null in the rows it returns, laid out
// as the definition's, until the row set makes them whole (narrow_read.h).
//
// Rows come in the order the database's plan gives them, or, once the row set
// asks for it (RowSet::ReadInKeyOrder), in the order of the definition's key:
// the SELECT ends in ORDER BY the key columns (KeyOrder).
//
// The SELECT is built once for the database of the bound transaction (the
// definition never changes) and prepared at each read. Used from one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/retrieval_filter.h"
#include "platform/data/row_set_definition.h"
#include "platform/data/statement_builder.h"
#include "platform/data/transaction.h"
#include "platform/values/row.h"
#include "platform/values/status.h"
#include "platform/values/value.h"

namespace ys007 {

class RowSetReader {
 public:
  explicit RowSetReader(const RowSetDefinition& definition) : definition_(definition) {}
  RowSetReader(const RowSetReader&) = delete;
  RowSetReader& operator=(const RowSetReader&) = delete;

  // The SELECT and what was read ahead belong to the transaction they were
  // made for: the reads through another build and read their own.
  void Rebind();

  // Begins a read of `arguments` (one text per retrieval argument, in
  // order): checks them and prepares the SELECT, beginning the transaction
  // if need be. Fails as RowSet::Retrieve says, with no read pending.
  Status Begin(Transaction& transaction, std::span<const Value> arguments);
  // Whether a read has begun whose rows have not been fetched yet.
  bool pending() const { return pending_.has_value(); }
  // Forgets the pending read.
  void Drop() { pending_.reset(); }
  // The row set saved rows into the table while the read was pending: the
  // fetch will find them there.
  void NoteSaved() {
    if (pending_) pending_->saved_since = true;
  }
  bool saved_since() const { return pending_ && pending_->saved_since; }

  // Fetches the pending read's rows that match by type, as the transaction
  // sees the table now (or as a read ahead found them, when nothing was
  // written since), and ends the pending read. Narrow rows when narrow().
  Result<std::vector<SharedRow>> Fetch(Transaction& transaction);

  // Reads now, in one exchange with the database (Statement::QueryEach),
  // the reads that are to come, one Begin for each set of arguments in
  // `argument_sets`, in that order. Each later read of the next announced
  // arguments then takes its rows from here, as long as nothing has been
  // written through the transaction since (Transaction::view), which is what
  // its own read would have found; a read that failed here fails that read's
  // Fetch, as its own read would have failed, and a SELECT that could not be
  // begun or prepared fails the first Begin. A read of other arguments, or
  // any write, drops what is left. A failure that the database ended the
  // transaction with is returned, for the row set to tell now: every read
  // until that one's turn fails too, and its cause would never be told.
  Status ReadAhead(Transaction& transaction, std::span<const std::vector<Value>> argument_sets);

  // Reads from now on fetch `column` with the keys (RowSet::FetchWithKeys).
  void FetchWithKeys(std::string_view column);
  // Reads from now on give their rows in key order (RowSet::ReadInKeyOrder).
  void ReadInKeyOrder();

  // Whether the reads fetch only some columns (narrow rows), after a Begin
  // or ReadAhead built the SELECT.
  bool narrow() const { return !fetched_.empty(); }
  // The columns a narrow read fetches; empty when the reads fetch all.
  const std::vector<bool>& fetched() const { return fetched_; }
  // How a read row's address is read (RowMover::RowAddress); empty: rows carry none.
  const std::string& address() const { return address_; }

 private:
  // Builds the SELECT for `transaction`'s database, once.
  Status BuildSelectOnce(Transaction& transaction);
  // For the SELECT: which of the char columns the filter compares hold only
  // texts in the database (Connection::TextOnlyColumns); empty for none.
  std::vector<bool> TextOnlyColumns(Transaction& transaction);
  // Begins the transaction if needed and prepares the SELECT.
  Result<Statement*> PrepareSelect(Transaction& transaction);
  // As PrepareSelect, for a read of `arguments`: when that is the first read
  // ReadAhead was told of and it could not prepare, its failure.
  Result<Statement*> PrepareSelectFor(Transaction& transaction, const std::vector<BoundArgument>& arguments);
  // What ReadAhead fetched for the read of `arguments` (its rows, or its
  // failure), when it is the next one announced and nothing was written
  // since; else nothing, and what was read ahead is dropped.
  std::optional<Result<std::vector<SharedRow>>> TakeReadAhead(Transaction& transaction,
                                                              const std::vector<BoundArgument>& arguments);
  // Checks `arguments` as Retrieve takes them; the values bound for them.
  Result<std::vector<BoundArgument>> BindArguments(std::span<const Value> arguments) const;
  // A row of a narrow read in the definition's layout, the columns not
  // fetched null: as the backend built it (spread_), or from the fetched
  // columns and the address, where the statement left the spread unapplied.
  SharedRow Widen(SharedRow row, Row::Builder& builder) const;

  // What ReadAhead fetched, for the reads still to come in order.
  struct ReadsAhead {
    std::uint64_t view;                         // of the transaction when they were read
    std::vector<std::vector<Value>> arguments;  // of each read, as Retrieve takes them
    std::vector<std::vector<SharedRow>> rows;   // of each read made, filtered
    Status failure;                             // of read number rows.size(), if one failed
    std::size_t next = 0;                       // the read to serve next
    Status not_prepared;                        // why the SELECT could not be prepared: the first Retrieve's failure
  };
  struct PendingRead {
    Statement* statement;
    std::vector<BoundArgument> arguments;
    RetrievalFilter filter;    // keeps exactly the rows that match by type
    bool saved_since = false;  // a save wrote rows into the table meanwhile
  };

  const RowSetDefinition& definition_;
  std::optional<BuiltStatement> select_;
  std::optional<PendingRead> pending_;
  std::optional<ReadsAhead> reads_ahead_;
  std::vector<bool> fetched_;                   // the columns a read fetches; empty: every column
  RowSpread spread_;                            // where a narrow read's values go, when fetched_ is set
  std::vector<std::string> fetched_with_keys_;  // FetchWithKeys
  bool in_key_order_ = false;                   // ReadInKeyOrder
  std::string address_;
};

}  // namespace ys007
