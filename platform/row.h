// Row: one row read from the database, immutable once built.
//
// A company may move millions of rows, and every moved row sits in two row sets
// at once (the live row set's delete buffer and the history row set's new
// rows). A Row is therefore built once, never changed, and shared by pointer:
// rowscopy hands the target the same Row, not a duplicate.
//
// Layout: one fixed 16-byte slot per column and one byte arena for all text
// and blob bytes of the row, so a row costs three allocations whatever its
// width (the shared control block, the slots, the arena).
#pragma once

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

  std::size_t size() const { return slots_.size(); }
  StoredValue at(std::size_t column) const;

 private:
  struct Slot {
    StoredValue::Kind kind;
    std::uint32_t length;  // bytes in the arena, for text and blob
    union {
      std::int64_t integer;
      double real;
      std::uint64_t offset;  // into the arena, for text and blob
    };
  };
  static_assert(sizeof(Slot) == 16);

  std::vector<Slot> slots_;
  std::string arena_;
};

using SharedRow = std::shared_ptr<const Row>;

// Collects the values of one row in column order, then seals it.
class Row::Builder {
 public:
  explicit Builder(std::size_t columns) { row_.slots_.reserve(columns); }
  Builder& Add(StoredValue value);
  // Seals the row; the builder is empty afterwards.
  SharedRow Build();

 private:
  Row row_;
};

}  // namespace ys007
