// SetMove: the rows of a live table that a condition selects, copied into a
// history table of the same layout and deleted, by statements that run in
// the database: the rows and their keys never come into the program, which
// learns the counts alone.
//
// The shape follows the row address the backend gives the live table
// (RowMover::RowAddress), which names its dialect:
//
//   address  statements
//   ctid     one statement (PostgreSQL): the addresses of the selected rows
//            gathered once into an array (a MATERIALIZED CTE), the DELETE
//            and the INSERT ... SELECT both reading that array, from one
//            snapshot, so the copy reads the rows as they were before the
//            deletion; the copies are written first. The DELETE's own count
//            and the two counted inside it (rows selected, copies) come back
//            (set_move.cpp tells how). JIT is off and the sorts
//            stay in memory for the rest of the transaction (the joins on
//            rtrim() are misestimated far past JIT's threshold, and a
//            compilation costs more than the statement). It runs under a
//            savepoint of its own and gives way rather than wait for a lock.
//   rowid    INSERT ... SELECT, then DELETE. The copy reads the live table
//            as the row set's own SELECT does (its condition opens with the
//            row set's equality, which an index serves alike), so that the
//            copies get their rowids in the order the row path inserts them;
//            the DELETE reads it in rowid order (NOT INDEXED: faster than the
//            company's index for the share of a company's rows a step
//            moves). Under the write lock, with no trigger on the live
//            table that fires on the deletion and none on the history table
//            that names either (RowMover::SetAddress), nothing changes the
//            live table between the two.
//
// Either runs under a savepoint of its own (ys007_set_move): a statement
// that fails, or counts that differ, undo it whole and the rows take the row
// path (SetMoveCounts::undone).
//
// The counts are the database's own; whether they agree is the caller's to
// judge once more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/statement_builder.h"
#include "platform/data/transaction.h"
#include "platform/values/status.h"

namespace ys007 {

struct SetMove {
  std::string from_table, into_table;
  std::vector<std::string> from_columns, into_columns;  // pair by pair
  // A condition over from_table's columns, which it names unqualified, with
  // a '?' for each of `bound`, in order.
  std::string where;
  std::vector<BoundArgument> bound;
  // The from_columns are SQL expressions over from_table's columns, which
  // they name unqualified (a value converted on the way, a NULL), rather
  // than column names.
  bool from_expressions = false;
};

struct SetMoveCounts {
  std::int64_t selected = 0;  // the rows the condition selected (as deleted where the dialect has no own count)
  std::int64_t deleted = 0;
  std::int64_t inserted = 0;
  // Nothing was written: a statement failed or the counts differed (on
  // PostgreSQL also: a row or table another connection holds), undone
  // whole; the rows take the row path.
  bool undone = false;

  // Each delete removed what its copy inserted: as many rows as selected.
  bool agree() const { return deleted == selected && inserted == selected; }
};

// Whether `address` is one MoveWhere has a shape for.
bool HasSetShape(std::string_view address);

// Moves the rows; the failure of a statement as the database told it.
Result<SetMoveCounts> MoveWhere(Transaction& sqlca, std::string_view address, const SetMove& move);

// Whether a unique index (no condition, no expression) on `table` covers only
// columns among `columns`: no two rows then share their values of `columns`.
Result<bool> UniqueOn(Transaction& sqlca, std::string_view address, std::string_view table,
                      const std::vector<std::string>& columns);

// The first values of `columns` that two or more of the rows `where`
// selects share, as a text for a message; empty when none is shared.
Result<std::string> SharedValues(Transaction& sqlca, std::string_view table, const std::vector<std::string>& columns,
                                 std::string_view where, const std::vector<BoundArgument>& bound);

}  // namespace ys007
