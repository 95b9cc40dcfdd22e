// Row: one row read from the database, immutable once built.
//
// A company may move millions of rows, and every moved row sits in two row sets
// at once (the live row set's delete buffer and the history row set's new
// rows). A Row is therefore built once, never changed, and shared by a counted
// reference (SharedRow): rowscopy hands the target the same Row, not a
// duplicate. The count is in the row, so that a reference is one pointer and
// the row one allocation.
//
// Layout: the row's header, then its values packed after it:
//
//   part         size                         content
//   codes        half a byte per column       each value's kind and, for a number, its width
//   checkpoints  one per 8 columns, of 1, 2   where the payload of columns 0, 8, 16 ...
//                or 4 bytes (by the payload   starts; a value is found from its group's
//                size)                        checkpoint, stepping over at most 7 values
//   payload      an integer in the fewest of  values back to back; a null takes no byte;
//                1, 2, 4 or 8 bytes; a real   a text or blob is its length (7 bits a
//                in 8, or as its hundredths   byte, as many bytes as it needs) followed
//                in 1, 2 or 4 when they give  by its bytes
//                back the same bits
//
// so a row costs one allocation and, for the widest table, a balance row of 42
// amounts read as reals, about 4.5 bytes a column besides its texts. A row
// that is mostly nulls (one read without most of its columns, row_set.h) is
// kept sparse where that is smaller: one bit a column tells which hold a
// value, and codes, checkpoints and payload follow for those alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/values/stored_value.h"

namespace ys007 {

class Row {
 public:
  class Builder;

  std::size_t size() const { return size_; }
  StoredValue at(std::size_t column) const;

 private:
  friend class SharedRow;
  Row() = default;
  // The packed values follow the header in the same allocation.
  const std::byte* block() const { return reinterpret_cast<const std::byte*>(this + 1); }

  std::uint32_t size_ = 0;
  mutable std::atomic<std::uint32_t> owners_ = 0;  // the SharedRows that hold it
  std::uint16_t present_ = 0;          // columns with a value, where sparse
  std::uint8_t checkpoint_width_ = 1;  // bytes per checkpoint: 1, 2 or 4
  bool sparse_ = false;
};

// A counted reference to a Row, as std::shared_ptr is one: the row goes with
// the last reference. Copies may go to other threads.
class SharedRow {
 public:
  SharedRow() = default;
  SharedRow(std::nullptr_t) {}  // NOLINT: as a null pointer converts
  SharedRow(const SharedRow& other) : row_(other.row_) { Hold(); }
  SharedRow(SharedRow&& other) noexcept : row_(std::exchange(other.row_, nullptr)) {}
  SharedRow& operator=(SharedRow other) noexcept {
    std::swap(row_, other.row_);
    return *this;
  }
  ~SharedRow() { Let(); }

  const Row* get() const { return row_; }
  const Row& operator*() const { return *row_; }
  const Row* operator->() const { return row_; }
  explicit operator bool() const { return row_ != nullptr; }
  void reset() { SharedRow().swap(*this); }
  void swap(SharedRow& other) noexcept { std::swap(row_, other.row_); }
  // How many references hold the row (a narrow read forgets a row only it holds, narrow_read.h).
  long use_count() const { return row_ ? static_cast<long>(row_->owners_.load(std::memory_order_relaxed)) : 0; }

  friend bool operator==(const SharedRow& a, const SharedRow& b) { return a.row_ == b.row_; }
  friend bool operator==(const SharedRow& a, std::nullptr_t) { return a.row_ == nullptr; }

 private:
  friend class Row::Builder;
  explicit SharedRow(const Row* row) : row_(row) { Hold(); }
  void Hold() const {
    if (row_) row_->owners_.fetch_add(1, std::memory_order_relaxed);
  }
  void Let();

  const Row* row_ = nullptr;
};

// Where the values of a read that fetched some of a row's columns go: value
// k to column place[k] of a row of `width` columns, nulls elsewhere; `place`
// rises.
struct RowSpread {
  std::vector<std::size_t> place;
  std::size_t width = 0;
};

// Collects the values of one row in column order, then seals it. A Builder can
// be used for one row after another; it keeps its buffers between rows.
class Row::Builder {
 public:
  explicit Builder(std::size_t columns = 0) {
    codes_.reserve(columns);
    checkpoints_.reserve(columns / 8 + 1);
  }
  Builder& Add(StoredValue value);
  // Seals the row; the builder is empty afterwards, ready for the next one.
  SharedRow Build();
  // From the next value on, the values added go where `spread` places them
  // (null: one after another); the caller keeps it alive while it is set.
  void SpreadAs(const RowSpread* spread) { spread_ = spread; }

 private:
  void Put(StoredValue value);
  void PutNulls(std::size_t count);

  std::vector<std::uint8_t> codes_;         // one a column (row.cpp's Code)
  std::vector<std::uint32_t> checkpoints_;  // payload offset of every 8th column
  std::vector<std::uint32_t> sparse_checkpoints_;  // of every 8th value that is no null
  std::size_t present_ = 0;                 // values that are no null
  std::string payload_;
  const RowSpread* spread_ = nullptr;
  std::size_t added_ = 0;  // values added to this row, where spread
};

}  // namespace ys007
