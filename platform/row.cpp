#include "platform/row.h"

#include <cassert>
#include <limits>

namespace ys007 {

StoredValue Row::at(std::size_t column) const {
  assert(column < slots_.size());
  const Slot& s = slots_[column];
  switch (s.kind) {
    case StoredValue::Kind::kNull: return StoredValue::Null();
    case StoredValue::Kind::kInteger: return StoredValue::Integer(s.integer);
    case StoredValue::Kind::kReal: return StoredValue::Real(s.real);
    case StoredValue::Kind::kText: return StoredValue::Text(std::string_view(arena_).substr(s.offset, s.length));
    case StoredValue::Kind::kBlob: return StoredValue::Blob(std::string_view(arena_).substr(s.offset, s.length));
  }
  return StoredValue::Null();
}

Row::Builder& Row::Builder::Add(StoredValue value) {
  Slot s{};
  s.kind = value.kind();
  switch (value.kind()) {
    case StoredValue::Kind::kNull: break;
    case StoredValue::Kind::kInteger: s.integer = value.integer(); break;
    case StoredValue::Kind::kReal: s.real = value.real(); break;
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob:
      assert(value.bytes().size() <= std::numeric_limits<std::uint32_t>::max());
      s.offset = row_.arena_.size();
      s.length = static_cast<std::uint32_t>(value.bytes().size());
      row_.arena_.append(value.bytes());
      break;
  }
  row_.slots_.push_back(s);
  return *this;
}

SharedRow Row::Builder::Build() {
  row_.arena_.shrink_to_fit();
  return std::make_shared<const Row>(std::move(row_));
}

}  // namespace ys007
