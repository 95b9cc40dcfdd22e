#include "platform/values/row_buffer.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace ys007 {

void RowBuffer::MoveGapTo(std::size_t index) {
  assert(index <= size());
  if (gap_size() == 0) {
    // An empty gap can stand anywhere without moving a row.
    gap_begin_ = gap_end_ = index;
    return;
  }
  if (index < gap_begin_) {
    // Rows [index, gap_begin_) move behind the gap.
    std::size_t count = gap_begin_ - index;
    std::move_backward(storage_.begin() + static_cast<std::ptrdiff_t>(index),
                       storage_.begin() + static_cast<std::ptrdiff_t>(gap_begin_),
                       storage_.begin() + static_cast<std::ptrdiff_t>(gap_end_));
    gap_begin_ -= count;
    gap_end_ -= count;
  } else if (index > gap_begin_) {
    // Rows behind the gap up to logical `index` move in front of it.
    std::size_t count = index - gap_begin_;
    std::move(storage_.begin() + static_cast<std::ptrdiff_t>(gap_end_),
              storage_.begin() + static_cast<std::ptrdiff_t>(gap_end_ + count),
              storage_.begin() + static_cast<std::ptrdiff_t>(gap_begin_));
    gap_begin_ += count;
    gap_end_ += count;
  }
}

void RowBuffer::EnsureGap(std::size_t needed) {
  if (gap_size() >= needed) return;
  // Grow geometrically so that repeated single insertions stay amortised O(1).
  std::size_t rows = size();
  std::size_t new_gap = std::max({needed, rows, std::size_t{16}});
  std::vector<BufferedRow> grown;
  grown.reserve(rows + new_gap);
  std::move(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(gap_begin_), std::back_inserter(grown));
  grown.resize(gap_begin_ + new_gap);
  std::move(storage_.begin() + static_cast<std::ptrdiff_t>(gap_end_), storage_.end(), std::back_inserter(grown));
  gap_end_ = gap_begin_ + new_gap;
  storage_ = std::move(grown);
}

void RowBuffer::Insert(std::size_t before, std::vector<BufferedRow> rows) {
  assert(before <= size());
  if (rows.empty()) return;
  if (size() == 0) {
    // An empty buffer takes the rows' own storage: no copy, and no second array
    // of a million entries beside the first.
    storage_ = std::move(rows);
    gap_begin_ = gap_end_ = storage_.size();
    return;
  }
  MoveGapTo(before);
  EnsureGap(rows.size());
  std::move(rows.begin(), rows.end(), storage_.begin() + static_cast<std::ptrdiff_t>(gap_begin_));
  gap_begin_ += rows.size();
}

std::vector<BufferedRow> RowBuffer::Remove(std::size_t first, std::size_t count) {
  assert(first + count <= size());
  std::vector<BufferedRow> removed;
  if (count == 0) return removed;
  if (count == size()) {
    // Everything goes (a step moving all its rows to the delete buffer): the
    // storage is handed over whole, once the gap is out of it.
    MoveGapTo(size());
    storage_.resize(gap_begin_);
    removed = std::move(storage_);
    Clear();
    return removed;
  }
  MoveGapTo(first);
  removed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    removed.push_back(std::move(storage_[gap_end_ + i]));
    storage_[gap_end_ + i] = BufferedRow{};  // drop the reference the gap would keep alive
  }
  gap_end_ += count;
  return removed;
}

void RowBuffer::Clear() {
  storage_.clear();
  storage_.shrink_to_fit();
  gap_begin_ = gap_end_ = 0;
}

}  // namespace ys007
