// Parents moved in the server: the invoice and detail-claim steps
// (parent_archiving.h) carried out by statements that run in the database
// (platform/data/parent_move.h): the company's settled parents, each with
// the rows of its dependant pairs that carry the company and its key, copied
// into their history tables and deleted, where no row needs the program.
//
// The step takes this way only where the result is the row path's, row for
// row, value for value and id for id:
//   - every pair can be addressed (server_pair.h), its generated ids left
//     to the history table, which numbers the copies as the row path's
//     inserts would, in the order of the row sets' reads (their key order,
//     RowSet::ReadInKeyOrder);
//   - the parents' filter is one a statement decides alike: the char
//     conditions as ExactFilter takes them, and equalities of a number
//     column with a number; the dependants' is the company's, by the same
//     rule, and the key's equality, of a char column;
//   - both key columns hold texts alone (declared as text of some kind);
//   - no two rows of a pair's live rows share their key.
// Otherwise nothing is written and the step takes the row path, which then
// meets whatever it meets as it always did; a move the database undoes (a
// statement refused, counts that differ, a row only the program can judge,
// a dependant two parents read) goes the row path too.
//
// The run's observer is told as the row path's reads and saves tell it: each
// row the parents' read reads, each row moved, and the saves in the row
// path's order, the parents' pair first, then each dependant pair.
#pragma once

#include <span>
#include <string_view>

#include "engine/save_rule.h"
#include "platform/data/pair_move.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

// True when the pairs' rows were moved in the server, or the attempt failed
// the step (recorded in `saves` and sqlca); false when nothing was written
// and the caller takes the row path. `key_column`: of the parents, by its
// name in the row set; the dependants are read with (company, key).
bool ParentsMovedInServer(Transaction& sqlca, PairMove& parents, std::span<PairMove> dependants,
                          std::string_view key_column, const Value& company, bool once_per_key, SaveRule& saves);

}  // namespace ys007
