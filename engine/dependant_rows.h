// The row moves that the invoice and detail-claim steps share: a live row set
// of parents (invoices, claims) whose dependants (receipts, lines) are read
// one parent at a time and gather, marked for deletion, until the step saves.
//
// The functions that read or copy take the step's own outcome flag and make
// it false when the database rejects a read or a copy is refused, so that the
// step then saves nothing: a parent must never be archived without its
// dependants.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/save_rule.h"
#include "platform/data/pair_move.h"
#include "platform/data/row_set.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

// Binds `row_set` to `sqlca` and reads it with `arguments` (none for a
// history row set, which then holds the whole table).
void BindAndRead(RowSet& row_set, Transaction& sqlca, std::span<const Value> arguments, SaveRule& saves);

// Binds a dependant row set and empties it, so that nothing an earlier run
// left pending in it reaches the database.
void BindEmpty(RowSet& row_set, Transaction& sqlca);

// Copies every row of the pair's live primary buffer in front of its history as new rows.
void CopyIntoHistory(PairMove& pair, SaveRule& saves);

// Reads the dependants of one parent (`parent_key`: the retrieval arguments)
// into the pair's live row set, keeping the deletions of earlier parents
// pending, copies them in front of its history and marks them for deletion.
void MoveDependants(PairMove& pair, std::span<const Value> parent_key, SaveRule& saves);

// The values of `column` in rows 1, 2 ... of `rows`' primary buffer, up to
// the first that does not read as text: the keys of the reads a step's walk
// will make, for reading them ahead.
std::vector<Value> LeadingTexts(RowSet& rows, std::string_view column);

// Tells `live` the reads MoveDependants will make for the parents, rows 1 to
// the last of `parents`' primary buffer, one read each with the arguments
// (`company`, the text in the parent's `column`), in order; `skip` leaves out
// the parents the loop will not read for. The list ends before a parent whose
// value does not read as text: the loop meets that parent itself.
void AnnounceDependantReads(RowSet& live, RowSet& parents, std::string_view column, const Value& company,
                            const std::function<bool(const Value&)>& skip = {});

// Marks every row of the pair's live primary buffer for deletion.
void MarkForDeletion(PairMove& pair);

}  // namespace ys007
