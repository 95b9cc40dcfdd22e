// RowBuffer: one buffer of a row set (primary, filter or delete), a sequence
// of rows numbered from 1.
//
// The archive steps use two access patterns on buffers that may hold millions
// of rows: a walk from row 1 upwards that removes the row in hand, and repeated
// insertion before row 1. A plain vector makes both quadratic. A RowBuffer is a
// gap buffer: the free space sits where the last insertion or removal happened,
// so both patterns cost O(1) per row, while reading row n stays O(1). Moving
// the gap costs the distance it moves.
//
// Each entry is a shared, immutable Row and whether it is new (to be inserted
// by the next save) or was read from the database.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/values/row.h"

namespace ys007 {

struct BufferedRow {
  SharedRow row;
  bool is_new = false;  // added by rowscopy; the save inserts it
  // Written already by a move inside the database (pair_move.h): a new row
  // the database copied from its live row, or a read row of the delete
  // buffer it deleted so. The save counts it and sends nothing.
  bool stored = false;
  // Read without the columns fetched only when something needs them
  // (narrow_read.h): they hold null until then.
  bool narrow = false;
};

class RowBuffer {
 public:
  std::size_t size() const { return storage_.size() - gap_size(); }
  bool empty() const { return size() == 0; }

  // Index from 0; the caller checks the bound.
  const BufferedRow& at(std::size_t index) const { return storage_[Physical(index)]; }
  BufferedRow& at(std::size_t index) { return storage_[Physical(index)]; }

  // Inserts `rows` so that the first of them gets index `before` (0..size()).
  void Insert(std::size_t before, std::vector<BufferedRow> rows);
  // Removes the rows [first, first + count) and returns them in order.
  std::vector<BufferedRow> Remove(std::size_t first, std::size_t count);
  void Clear();

  template <class F>
  void ForEach(F&& f) const {
    for (std::size_t i = 0; i < gap_begin_; ++i) f(storage_[i]);
    for (std::size_t i = gap_end_; i < storage_.size(); ++i) f(storage_[i]);
  }
  template <class F>
  void ForEach(F&& f) {
    for (std::size_t i = 0; i < gap_begin_; ++i) f(storage_[i]);
    for (std::size_t i = gap_end_; i < storage_.size(); ++i) f(storage_[i]);
  }

  // Extra methods (for testing): inserts `row` after the last row.
  void AppendForTest(BufferedRow row) { Insert(size(), std::vector<BufferedRow>{std::move(row)}); }

 private:
  std::size_t gap_size() const { return gap_end_ - gap_begin_; }
  std::size_t Physical(std::size_t index) const { return index < gap_begin_ ? index : index + gap_size(); }
  void MoveGapTo(std::size_t index);
  void EnsureGap(std::size_t needed);

  // storage_[gap_begin_, gap_end_) holds no rows.
  std::vector<BufferedRow> storage_;
  std::size_t gap_begin_ = 0;
  std::size_t gap_end_ = 0;
};

}  // namespace ys007
