/*
 * Packs Values and object references into cells and unpacks them again. Hold puts integers and
 * booleans in the cell itself and moves other non-null values into the store's deque, leaving
 * their address in the cell; Read and ReadObject go by the cell's type to undo this. They are
 * static and cannot check that the store still exists, so a cell holding an address must be read
 * before its store is destroyed.
 */
#include "platform/values/value_cell.h"

#include <bit>

namespace ys007 {
namespace {

// Together with KindOf this maps both ways. A plain cast would not do, as CellType counts from 1
// and ValueKind from 0.
CellType TypeOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::kText: return CellType::kText;
    case ValueKind::kDecimal: return CellType::kDecimal;
    case ValueKind::kDateTime: return CellType::kDateTime;
    case ValueKind::kDate: return CellType::kDate;
    case ValueKind::kInteger: return CellType::kInteger;
    case ValueKind::kFloat: return CellType::kFloat;
    case ValueKind::kBoolean: return CellType::kBoolean;
  }
  return CellType::kText;
}

ValueKind KindOf(CellType type) {
  switch (type) {
    case CellType::kText: return ValueKind::kText;
    case CellType::kDecimal: return ValueKind::kDecimal;
    case CellType::kDateTime: return ValueKind::kDateTime;
    case CellType::kDate: return ValueKind::kDate;
    case CellType::kInteger: return ValueKind::kInteger;
    case CellType::kFloat: return ValueKind::kFloat;
    case CellType::kBoolean: return ValueKind::kBoolean;
    case CellType::kObject: break;
  }
  return ValueKind::kText;
}

}  // namespace

ValueCell CellStore::Hold(Value value) {
  ValueCell cell;
  cell.type = TypeOf(value.kind());
  // A new cell starts out flagged null, so only its type needed setting.
  if (value.is_null()) return cell;
  cell.flags = 0;
  switch (value.kind()) {
    case ValueKind::kInteger:
      // Going through uint32 keeps a negative number from filling the upper half of a 64-bit
      // field: -1 is stored as 0xFFFFFFFF, and Read's casts give -1 back.
      cell.value = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value.integer()));
      return cell;
    case ValueKind::kBoolean:
      cell.value = value.boolean() ? 1 : 0;
      return cell;
    default:
      held_.push_back(std::move(value));
      cell.value = std::bit_cast<std::uintptr_t>(&held_.back());
      return cell;
  }
}

// Stores the bare address and adds nothing to the store, so the object must outlive the cell.
ValueCell CellStore::Refer(ScriptObject* object) {
  ValueCell cell;
  cell.type = CellType::kObject;
  if (object) {
    cell.flags = 0;
    cell.value = std::bit_cast<std::uintptr_t>(object);
  }
  return cell;
}

Value CellStore::Read(const ValueCell& cell) {
  if (cell.type == CellType::kObject) return Value::Null(ValueKind::kText);
  if (cell.is_null()) return Value::Null(KindOf(cell.type));
  switch (cell.type) {
    case CellType::kInteger: return Value::Integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(cell.value)));
    case CellType::kBoolean: return Value::Boolean(cell.value != 0);
    // Returns a copy, which stays valid after the store is gone.
    default: return *std::bit_cast<const Value*>(cell.value);
  }
}

ScriptObject* CellStore::ReadObject(const ValueCell& cell) {
  // The type is checked first because in other cells the field holds a number or the address of a
  // Value.
  if (cell.type != CellType::kObject || cell.is_null()) return nullptr;
  return std::bit_cast<ScriptObject*>(cell.value);
}

}  // namespace ys007
