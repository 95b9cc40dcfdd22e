/*
 * Packs the values of one database row into a single block of bytes and reads them back on demand.
 * Builder::Add appends each value to a growing payload and notes its kind and start; Build then
 * copies kinds, offsets and payload into the block of a new Row. Row::at reverses this, taking a
 * value's length from two neighbouring offsets and a number's encoding from that length. Both
 * sides must therefore agree on widths and order. Numbers keep the machine's own byte order.
 */
#include "platform/row.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>

namespace ys007 {
namespace {

// The fewest bytes (1, 2, 4 or 8) that hold `v` as a signed integer.
std::size_t WidthOf(std::int64_t v) {
  if (v >= std::numeric_limits<std::int8_t>::min() && v <= std::numeric_limits<std::int8_t>::max()) return 1;
  if (v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max()) return 2;
  if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) return 4;
  return 8;
}

// Converts before copying, so the bytes are right on machines of either byte order. The width must
// be one that holds the value, as WidthOf gives, or the cast would drop high bits.
void AppendInteger(std::string& payload, std::int64_t v, std::size_t width) {
  switch (width) {
    case 1: {
      const auto n = static_cast<std::int8_t>(v);
      payload.append(reinterpret_cast<const char*>(&n), 1);
      break;
    }
    case 2: {
      const auto n = static_cast<std::int16_t>(v);
      payload.append(reinterpret_cast<const char*>(&n), 2);
      break;
    }
    case 4: {
      const auto n = static_cast<std::int32_t>(v);
      payload.append(reinterpret_cast<const char*>(&n), 4);
      break;
    }
    default:
      payload.append(reinterpret_cast<const char*>(&v), 8);
      break;
  }
}

// Copies with memcpy because packed values may sit at unaligned addresses; returning n widens it
// with its sign.
std::int64_t ReadInteger(const std::byte* at, std::size_t width) {
  switch (width) {
    case 1: {
      std::int8_t n;
      std::memcpy(&n, at, 1);
      return n;
    }
    case 2: {
      std::int16_t n;
      std::memcpy(&n, at, 2);
      return n;
    }
    case 4: {
      std::int32_t n;
      std::memcpy(&n, at, 4);
      return n;
    }
    default: {
      std::int64_t n;
      std::memcpy(&n, at, 8);
      return n;
    }
  }
}

// A real that is exactly a number of hundredths (an amount of money read as a
// float) is kept as that integer when it fits in four bytes: the hundredths
// divided by 100.0 give back the very same bits, which is checked here.
std::optional<std::int64_t> HundredthsOf(double v) {
  // Keeps the hundredths within 2,000,000,000 either way, which fits four bytes, so that eight
  // bytes can only mean a raw double. The negated form also turns away NaN.
  if (!(v > -2.0e7 && v < 2.0e7)) return std::nullopt;
  const double scaled = v * 100.0;
  const auto hundredths = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  const double back = static_cast<double>(hundredths) / 100.0;
  // 12.34 passes as 1234, in two bytes; 0.125 rounds to 13, gives back 0.13 and is refused.
  // Comparing bits instead of values also refuses -0.0, whose sign an integer would lose.
  if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(v)) return std::nullopt;
  return hundredths;
}

}  // namespace

std::size_t Row::Offset(std::size_t i) const {
  const std::byte* offsets = block_.get() + size_;
  switch (offset_width_) {
    case 1:
      return static_cast<std::size_t>(offsets[i]);
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, offsets + 2 * i, sizeof v);
      return v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, offsets + 4 * i, sizeof v);
      return v;
    }
  }
}

StoredValue Row::at(std::size_t column) const {
  assert(column < size_);
  const auto kind = static_cast<StoredValue::Kind>(block_[column]);
  // With three columns and one-byte offsets, the payload starts at byte 3 + 4 = 7.
  const std::byte* payload = block_.get() + size_ + (size_ + 1) * offset_width_;
  const std::size_t begin = Offset(column);
  // For the last column this reads one entry further, which Build's closing offset makes valid.
  const std::size_t length = Offset(column + 1) - begin;
  switch (kind) {
    case StoredValue::Kind::kNull:
      return StoredValue::Null();
    case StoredValue::Kind::kInteger:
      return StoredValue::Integer(ReadInteger(payload + begin, length));
    case StoredValue::Kind::kReal: {
      if (length < 8) return StoredValue::Real(static_cast<double>(ReadInteger(payload + begin, length)) / 100.0);
      double v;
      std::memcpy(&v, payload + begin, sizeof v);
      return StoredValue::Real(v);
    }
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob: {
      std::string_view bytes(reinterpret_cast<const char*>(payload + begin), length);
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
    case StoredValue::Kind::kInteger:
      AppendInteger(payload_, value.integer(), WidthOf(value.integer()));
      break;
    case StoredValue::Kind::kReal: {
      // Eight bytes mean the double itself; fewer, its hundredths.
      if (std::optional<std::int64_t> hundredths = HundredthsOf(value.real())) {
        AppendInteger(payload_, *hundredths, WidthOf(*hundredths));
        break;
      }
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
  // The closing offset equals the payload's size and gives the last value its length.
  offsets_.push_back(static_cast<std::uint32_t>(payload_.size()));
  auto row = std::make_shared<Row>();
  row->size_ = static_cast<std::uint32_t>(kinds_.size());
  // No offset is larger than the closing one, so the payload size decides the width for all: 255
  // bytes need one byte each, 256 need two.
  row->offset_width_ = payload_.size() <= std::numeric_limits<std::uint8_t>::max()    ? 1
                       : payload_.size() <= std::numeric_limits<std::uint16_t>::max() ? 2
                                                                                     : 4;
  const std::size_t offset_width = row->offset_width_;
  // Integer 5, a null and the text ab give offsets 0, 1, 1, 3 and a total of 3 + 4 + 3 = 10 bytes.
  const std::size_t total = kinds_.size() + offsets_.size() * offset_width + payload_.size();
  // Left uninitialised, since the copies below fill every byte in turn.
  row->block_ = std::make_unique_for_overwrite<std::byte[]>(total);
  std::byte* out = row->block_.get();
  for (StoredValue::Kind k : kinds_) *out++ = static_cast<std::byte>(k);
  for (std::uint32_t o : offsets_) {
    switch (offset_width) {
      case 1:
        *out = static_cast<std::byte>(o);
        break;
      case 2: {
        const auto narrow = static_cast<std::uint16_t>(o);
        std::memcpy(out, &narrow, 2);
        break;
      }
      default:
        std::memcpy(out, &o, 4);
        break;
    }
    out += offset_width;
  }
  if (!payload_.empty()) std::memcpy(out, payload_.data(), payload_.size());
  // Cleared so that nothing of this row ends up in the next one, which can reuse the buffers.
  kinds_.clear();
  offsets_.clear();
  payload_.clear();
  return row;
}

}  // namespace ys007
