#include "platform/row.h"

#include <cassert>
#include <cstring>
#include <limits>

namespace ys007 {

std::size_t Row::Offset(std::size_t i) const {
  const std::byte* offsets = block_.get() + size_;
  if (wide_offsets_) {
    std::uint32_t v;
    std::memcpy(&v, offsets + 4 * i, sizeof v);
    return v;
  }
  std::uint16_t v;
  std::memcpy(&v, offsets + 2 * i, sizeof v);
  return v;
}

StoredValue Row::at(std::size_t column) const {
  assert(column < size_);
  const auto kind = static_cast<StoredValue::Kind>(block_[column]);
  const std::byte* payload = block_.get() + size_ + (size_ + 1) * (wide_offsets_ ? 4 : 2);
  const std::size_t begin = Offset(column);
  switch (kind) {
    case StoredValue::Kind::kNull:
      return StoredValue::Null();
    case StoredValue::Kind::kInteger: {
      std::int64_t v;
      std::memcpy(&v, payload + begin, sizeof v);
      return StoredValue::Integer(v);
    }
    case StoredValue::Kind::kReal: {
      double v;
      std::memcpy(&v, payload + begin, sizeof v);
      return StoredValue::Real(v);
    }
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob: {
      std::string_view bytes(reinterpret_cast<const char*>(payload + begin), Offset(column + 1) - begin);
      return kind == StoredValue::Kind::kText ? StoredValue::Text(bytes) : StoredValue::Blob(bytes);
    }
  }
  return StoredValue::Null();
}

Row::Builder& Row::Builder::Add(StoredValue value) {
  assert(payload_.size() <= std::numeric_limits<std::uint32_t>::max());
  kinds_.push_back(value.kind());
  offsets_.push_back(static_cast<std::uint32_t>(payload_.size()));
  switch (value.kind()) {
    case StoredValue::Kind::kNull:
      break;
    case StoredValue::Kind::kInteger: {
      std::int64_t v = value.integer();
      payload_.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case StoredValue::Kind::kReal: {
      double v = value.real();
      payload_.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob:
      payload_.append(value.bytes());
      break;
  }
  return *this;
}

SharedRow Row::Builder::Build() {
  assert(payload_.size() <= std::numeric_limits<std::uint32_t>::max());
  offsets_.push_back(static_cast<std::uint32_t>(payload_.size()));
  auto row = std::make_shared<Row>();
  row->size_ = static_cast<std::uint32_t>(kinds_.size());
  row->wide_offsets_ = payload_.size() > std::numeric_limits<std::uint16_t>::max();
  const std::size_t offset_width = row->wide_offsets_ ? 4 : 2;
  const std::size_t total = kinds_.size() + offsets_.size() * offset_width + payload_.size();
  row->block_ = std::make_unique_for_overwrite<std::byte[]>(total);
  std::byte* out = row->block_.get();
  for (StoredValue::Kind k : kinds_) *out++ = static_cast<std::byte>(k);
  for (std::uint32_t o : offsets_) {
    if (row->wide_offsets_) {
      std::memcpy(out, &o, 4);
    } else {
      const auto narrow = static_cast<std::uint16_t>(o);
      std::memcpy(out, &narrow, 2);
    }
    out += offset_width;
  }
  if (!payload_.empty()) std::memcpy(out, payload_.data(), payload_.size());
  kinds_.clear();
  offsets_.clear();
  payload_.clear();
  return row;
}

}  // namespace ys007
