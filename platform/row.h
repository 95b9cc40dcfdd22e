// Row: one row read from the database, immutable once built.
//
// A company may move millions of rows, and every moved row sits in two row sets
// at once (the live row set's delete buffer and the history row set's new
// rows). A Row is therefore built once, never changed, and shared by pointer:
// rowscopy hands the target the same Row, not a duplicate.
//
// Layout: the values of a row are packed into one block of bytes:
//
//   part      size                            content
//   kinds     1 byte per column               the StoredValue::Kind of each value
//   offsets   1 byte per column, plus one     where each value's payload starts; 2 bytes
//                                             each when the payload exceeds 255 bytes, 4
//                                             when it exceeds 64 KiB
//   payload   an integer in the fewest of     values back to back; a null takes no byte,
//             1, 2, 4 or 8 bytes; a real in   a value's length is the distance to the next
//             8, or as its hundredths in 1,   offset
//             2 or 4 when they give back the
//             same bits; the bytes of a text
//             or blob
//
// so a row costs two allocations (the shared Row, its block) and, for the
// widest table, a balance row of 42 amounts read as reals, about 7 bytes a
// column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stored_value.h"

namespace ys007 {

class Row {
 public:
  class Builder;

  std::size_t size() const { return size_; }
  StoredValue at(std::size_t column) const;

 private:
  std::size_t Offset(std::size_t i) const;

  std::uint32_t size_ = 0;
  std::uint8_t offset_width_ = 1;  // bytes per offset: 1, 2 or 4
  std::unique_ptr<std::byte[]> block_;
};

using SharedRow = std::shared_ptr<const Row>;

// Collects the values of one row in column order, then seals it. A Builder can
// be used for one row after another; it keeps its buffers between rows.
class Row::Builder {
 public:
  explicit Builder(std::size_t columns = 0) {
    kinds_.reserve(columns);
    offsets_.reserve(columns + 1);
  }
  Builder& Add(StoredValue value);
  // Seals the row; the builder is empty afterwards, ready for the next one.
  SharedRow Build();

 private:
  std::vector<StoredValue::Kind> kinds_;
  std::vector<std::uint32_t> offsets_;
  std::string payload_;
};

}  // namespace ys007
