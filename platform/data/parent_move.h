// ParentMove: the rows of a parent table that a condition selects, each with
// the rows of its dependant tables that carry its key, copied into their
// history tables and deleted, by statements that run in the database: the
// rows and their keys never come into the program, which learns the counts
// alone.
//
// What moves, as a read of each row set would find it:
//   - the parents' read reads the rows `where` selects, in the order of
//     `order` (a row set's KeyOrder), and of those the rows `moves` selects
//     move; each takes its place in that order;
//   - each dependant table's rows move that `where` selects (its condition
//     without the key) and whose key column equals a moving parent's key,
//     trailing blanks aside, as that parent's read of them would find them:
//     a value that ends in more blanks than a char(key_length) value holds
//     is found only without them. Once `once_per_key`, a key that several
//     parents share reads its dependants once, at the first of them;
//     otherwise at each, and a dependant read twice makes the counts differ;
//   - the copies go in as the row path inserts them, so that what the
//     history tables generate (an id) comes out as it would: the parents in
//     their order; each dependant table's rows the last parent's first, each
//     parent's in the order of the dependants' read (`order`).
//
// The shape follows the row address the backend gives the tables
// (RowMover::RowAddress), which names its dialect:
//
//   address  statements
//   ctid     one statement (PostgreSQL): the parents read, with their places,
//            and each dependant table's rows, with theirs, in MATERIALIZED
//            CTEs, from which every INSERT (ordered) and DELETE (by the
//            addresses) of the pairs reads, from one snapshot; it returns
//            every pair's counts. JIT is off and the sorts stay in memory
//            (SoundPlans), the dependants' joins are hashed (HashedJoins);
//            it gives way rather than wait for a lock.
//   rowid    temporary tables (ys007_set_parents, ys007_set_keys,
//            ys007_set_dependants) of the rows' addresses in their order, then
//            for each pair an INSERT ... SELECT in that order and a DELETE of
//            the addresses; the temporary tables are dropped at the end.
//
// Either runs under a savepoint of its own (ys007_set_move): a statement
// that fails, a parent row whose value only the program can judge
// (`doubt`), or counts that differ in any pair, undo it whole and the rows
// take the row path (ParentMoveCounts::undone).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/set_move.h"
#include "platform/data/statement_builder.h"
#include "platform/data/transaction.h"
#include "platform/values/status.h"

namespace ys007 {

// One table's side of a move: the copy's columns, pair by pair, and the
// condition over the table's own columns, unqualified, with a '?' for each
// of `bound`, in order.
struct TableMove {
  std::string from_table, into_table;
  std::vector<std::string> from_columns, into_columns;
  std::string where;
  std::vector<BoundArgument> bound;
  std::string key_column;  // of from_table: the parents' key, or the column that carries it
  std::string order;       // the read's ORDER BY list, over from_table's columns qualified by its name
};

struct DependantMove {
  TableMove rows;
  int key_length = 0;  // of the char key column, as the dependants' read pads a key
};

struct ParentMove {
  TableMove parents;
  std::string moves;  // of the rows read, those that move; no '?'
  std::string doubt;  // of the rows read, one the program must judge; empty: none; no '?'
  bool once_per_key = false;
  std::vector<DependantMove> dependants;
};

struct ParentMoveCounts {
  std::int64_t read = 0;                 // the rows the parents' read reads
  SetMoveCounts parents;                 // of those, the rows that moved
  std::vector<SetMoveCounts> dependants;  // as ParentMove::dependants
  bool undone = false;                   // as SetMoveCounts::undone
};

// Moves the rows; the failure of a statement as the database told it.
Result<ParentMoveCounts> MoveParents(Transaction& sqlca, std::string_view address, const ParentMove& move);

}  // namespace ys007
