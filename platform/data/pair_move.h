// PairMove: the move of one live/history pair of row sets. The live row
// set's rows are read, copied as new rows in front of the history row set's
// rows and marked for deletion; Save then writes both sides, each row either
// moved inside the database by its address or sent row by row.
//
// A PairMove borrows both row sets for exactly its own lifetime, and is the
// only object that acts on the two together: neither row set knows the
// other, and what a save writes is its own row set's (row_set.h).
//
// Save, in order; the first failure ends it, and what was written before it
// stays in the transaction for the caller to roll back, while the rows of a
// side whose save did not succeed are pending again as before the save (none
// left marked moved), so that a save after the rollback writes them all:
//
//   1. the live and the history save begin (RowSet::BeginSave): every check
//      made before a write, in either table: the statements prepare, the live
//      table has no column the definition leaves out, no key is held by two
//      rows to delete. A failure here fails the pair with nothing written.
//   2. the moves inside the database: the copies in the history that are the
//      very Row a live row to delete holds (copied unchanged, no column
//      mapping) and whose live row carries its address go, where the history
//      table stores each column as the live table declares it, in groups of
//      kRowsPerMove, in the order the history's save would insert them (or,
//      where the history generates nothing, in the order of their addresses,
//      so that each group reads and writes neighbouring pages):
//      Transaction::MoveRows copies and deletes each group by address. Both
//      rows of a pair moved are marked stored. A group the database undoes,
//      and every group after it, goes the row path, so a failure and its
//      message are those of the row alone; a move that fails in a way the
//      transaction cannot go on after fails the live save.
//   3. the live save (RowSet::FinishSave): the rows not moved, deleted by key.
//   4. the history save: the copies not moved, inserted.
//
// What holds across the objects:
//
//   fact                                      kept by
//   both row sets outlive the pair            the caller (the steps make a pair per step, of the window's row sets)
//   no row set holds another                  the pair borrows both, and only for its calls
//   a row moved once, for one copy            each live row to delete is matched with one copy at most; further
//                                             copies of it go the row path, as they would with no move
//   a moved row is written once               stored on both sides: the live save counts it deleted, the history
//                                             save counts it inserted, and neither sends it
//   one outcome whatever the path             a key two live rows to delete share fails step 1, before any move
//   narrow copies can be made whole           the live read and its copies in the history share one NarrowRead
//                                             (shared ownership), which outlives whichever row set goes first
//
// Used from one thread, as its row sets are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/data/database.h"
#include "platform/data/row_set.h"
#include "platform/values/status.h"

namespace ys007 {

class PairMove {
 public:
  PairMove(RowSet& live, RowSet& history) : live_(live), history_(history) {}
  PairMove(const PairMove&) = delete;
  PairMove& operator=(const PairMove&) = delete;
  PairMove(PairMove&&) = default;

  RowSet& live() const { return live_; }
  RowSet& history() const { return history_; }

  // Copies rows start..end of the live primary buffer before row 1 of the
  // history's primary buffer, as new rows (RowSet::RowsCopy, whose failures it returns).
  Status Copy(std::int64_t start, std::int64_t end);
  // Moves rows start..end of the live primary buffer before row 1 of its
  // delete buffer; rows outside the buffer are none to move.
  void Mark(std::int64_t start, std::int64_t end);
  // Copy, then Mark: a row is never marked without its copy, so when the
  // copy fails nothing is marked and its failure is returned.
  Status Transfer(std::int64_t start, std::int64_t end);

  // Saves both sides (see above); 1 when both saves succeeded, -1 otherwise,
  // the failure noted in the transaction as the failing row set's own save
  // notes it. Never commits.
  [[nodiscard]] int Save();

  // Rows a move inside the database takes in one group.
  static constexpr std::size_t kRowsPerMove = 5000;

 private:
  // The rows of each side a move inside the database marked stored.
  struct Marked {
    std::vector<BufferedRow*> live, history;
  };
  // Step 2 of Save: marks stored what it moved, and lists it in `marked`.
  Status MoveInsideDatabase(Transaction& transaction, RowSet::PendingSave& deletions, RowSet::PendingSave& insertions,
                            Marked& marked);
  // The move into the history, when its table stores copies exactly as the
  // live table holds them; nothing otherwise. Asked once for the pair.
  std::optional<RowMove> MoveInto(Transaction& transaction);

  RowSet& live_;
  RowSet& history_;
  std::optional<std::optional<RowMove>> move_;  // MoveInto's verdict, once asked
};

}  // namespace ys007
