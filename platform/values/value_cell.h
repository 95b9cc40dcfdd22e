// ValueCell: a value as it passes between the runtime and a script: in the
// argument frame, and in the locals of a script frame.
//
//   field    size                           holds
//   value    pointer-sized (8 bytes on a    booleans and integers themselves;
//            64-bit host, 4 on a 32-bit     for every other type the address
//            one)                           of the value, which the cell's
//                                           owner (a CellStore) keeps alive
//   flags    16 bits                        bit 0 set: the value is null
//   type     16 bits                        CellType
//
// On a 64-bit host the value field is pointer-sized rather than 32 bits, so
// that an address fits; a cell is then 16 bytes instead of 8.
//
// A cell never owns what it points to. CellStore issues cells and keeps their
// values until it is destroyed: a script frame's locals are released when the
// frame ends, an argument frame's values when the call returns.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/values/value.h"

namespace ys007 {

class ScriptObject;

enum class CellType : std::uint16_t {
  kText = 1,
  kDecimal = 2,
  kDateTime = 3,
  kDate = 4,
  kInteger = 5,
  kFloat = 6,
  kBoolean = 7,
  kObject = 8,  // a reference to a window or a control
};

inline constexpr std::uint16_t kCellNull = 1;  // bit 0 of ValueCell::flags

struct ValueCell {
  std::uintptr_t value = 0;
  std::uint16_t flags = kCellNull;
  CellType type = CellType::kObject;

  bool is_null() const { return (flags & kCellNull) != 0; }
};

class CellStore {
 public:
  CellStore() = default;
  CellStore(const CellStore&) = delete;
  CellStore& operator=(const CellStore&) = delete;

  // A cell for `value`; a null keeps its type.
  ValueCell Hold(Value value);
  // A cell referring to `object`, null when `object` is.
  static ValueCell Refer(ScriptObject* object);

  // The value of a cell issued by any CellStore that still holds it. A cell
  // of type kObject reads as a null text.
  static Value Read(const ValueCell& cell);
  // The object a cell refers to; null for a null cell and for a cell of another type.
  static ScriptObject* ReadObject(const ValueCell& cell);

 private:
  std::deque<Value> held_;  // a deque keeps earlier values in place as it grows
};

}  // namespace ys007
