// Row: one row read from the database, immutable once built.
//
// A company may move millions of rows, and every moved row sits in two row sets
// at once (the live row set's delete buffer and the history row set's new
// rows). A Row is therefore built once, never changed, and shared by pointer:
// rowscopy hands the target the same Row, not a duplicate.
//
// Layout: a row is one allocation, the shared owner's count and the row side
// by side, with the values packed after the row's header:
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
// amounts read as reals, about 4.5 bytes a column besides its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/stored_value.h"

namespace ys007 {

class Row {
 public:
  class Builder;

  std::size_t size() const { return size_; }
  StoredValue at(std::size_t column) const;

 private:
  // The packed values follow the header in the same allocation.
  const std::byte* block() const { return reinterpret_cast<const std::byte*>(this + 1); }
  std::size_t Checkpoint(std::size_t group) const;

  std::uint32_t size_ = 0;
  std::uint8_t checkpoint_width_ = 1;  // bytes per checkpoint: 1, 2 or 4
};

using SharedRow = std::shared_ptr<const Row>;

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

 private:
  std::vector<std::uint8_t> codes_;         // one a column (row.cpp's Code)
  std::vector<std::uint32_t> checkpoints_;  // payload offset of every 8th column
  std::string payload_;
};

}  // namespace ys007
