#include "platform/values/row.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>

namespace ys007 {
namespace {

// The fewest bytes (1, 2, 4 or 8) that hold `v` as a signed integer.
std::size_t WidthOf(std::int64_t v) {
  // 127 and -128 take one byte, 128 takes two.
  if (v >= std::numeric_limits<std::int8_t>::min() && v <= std::numeric_limits<std::int8_t>::max()) return 1;
  if (v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max()) return 2;
  if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) return 4;
  return 8;
}

// Writes `v` in the machine's own byte order, cut to `width` bytes; the cut loses nothing only
// when `width` is at least WidthOf(v).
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

// The bytes are copied out because a payload value may start at any address, aligned or not.
// Returning the signed narrow type extends the sign, so a one-byte -5 comes back as -5.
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
  // Written as a negated test so that NaN is turned away too. The bound keeps the hundredths under
  // 2.0e9, within a signed four-byte integer.
  if (!(v > -2.0e7 && v < 2.0e7)) return std::nullopt;
  const double scaled = v * 100.0;
  // The cast truncates, so half is added away from zero first: 0.29 * 100.0 comes out just under
  // 29 and would otherwise become 28.
  const auto hundredths = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  const double back = static_cast<double>(hundredths) / 100.0;
  // Bits are compared, not values: -0.0 yields 0 hundredths and then +0.0, which is equal but not
  // the same, so it stays a full real.
  if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(v)) return std::nullopt;
  return hundredths;
}

// What a column's half byte says: the kind of its value and, for a number,
// how many payload bytes it takes.
enum Code : std::uint8_t {
  // The order matters: IntegerCode counts up from the first code of a run, and kWidthOfCode is
  // indexed by these numbers.
  kNullCode,
  kInteger1,  // kInteger1..kInteger8: an integer in 1, 2, 4 or 8 bytes
  kInteger2,
  kInteger4,
  kInteger8,
  kHundredths1,  // kHundredths1..kHundredths4: a real kept as its hundredths
  kHundredths2,
  kHundredths4,
  kReal8,
  kTextCode,
  kBlobCode,
};
static_assert(kBlobCode < 16, "a code must fit in half a byte");

constexpr std::size_t kGroup = 8;  // columns per checkpoint

// Both counts round up: 9 columns need 5 code bytes and 2 checkpoints.
std::size_t CodeBytes(std::size_t columns) { return (columns + 1) / 2; }
std::size_t Checkpoints(std::size_t columns) { return (columns + kGroup - 1) / kGroup; }

// Relies on the codes of a run being consecutive. With kHundredths1 the width must not exceed 4,
// or the result would be kReal8.
Code IntegerCode(std::size_t width, Code one_byte) {
  switch (width) {
    case 1: return one_byte;
    case 2: return static_cast<Code>(one_byte + 1);
    case 4: return static_cast<Code>(one_byte + 2);
    default: return static_cast<Code>(one_byte + 3);
  }
}

// Payload bytes of a number's code; 0 for a null, and for a text or blob,
// whose length comes first in the payload.
constexpr std::uint8_t kWidthOfCode[16] = {0, 1, 2, 4, 8, 1, 2, 4, 8};
std::size_t WidthOfCode(Code code) { return kWidthOfCode[code]; }
bool HasLength(Code code) { return code == kTextCode || code == kBlobCode; }

// Lowest seven bits first, with the high bit set on each byte that has another after it: 300
// becomes AC 02. A length of 0 still takes one byte.
void AppendLength(std::string& payload, std::size_t length) {
  do {
    const auto low = static_cast<unsigned char>(length & 0x7f);
    length >>= 7;
    payload.push_back(static_cast<char>(length != 0 ? low | 0x80 : low));
  } while (length != 0);
}

// Reads a length written by AppendLength; `at` moves past it.
std::size_t ReadLength(const std::byte*& at) {
  std::size_t length = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = std::to_integer<std::size_t>(*at++);
    length |= (byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return length;
  }
}

}  // namespace

namespace {

std::size_t BitmapBytes(std::size_t columns) { return (columns + 7) / 8; }

// The bits set in each byte: without an instruction for it, std::popcount is a call.
constexpr auto kBitsSet = [] {
  std::array<std::uint8_t, 256> bits{};
  for (std::size_t b = 1; b < bits.size(); ++b) bits[b] = static_cast<std::uint8_t>(bits[b / 2] + (b & 1));
  return bits;
}();

// Value `index` of `count` values packed as codes, checkpoints of `width`
// bytes and payload, starting at `codes`.
StoredValue PackedValue(const std::byte* codes, std::size_t count, std::size_t width, std::size_t index) {
  const auto code_of = [codes](std::size_t c) {
    return static_cast<Code>((std::to_integer<unsigned>(codes[c / 2]) >> (c % 2 * 4)) & 0xfu);
  };
  const std::byte* checkpoint = codes + CodeBytes(count) + index / kGroup * width;
  std::size_t offset = 0;
  switch (width) {
    case 1:
      offset = static_cast<std::size_t>(*checkpoint);
      break;
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, checkpoint, sizeof v);
      offset = v;
      break;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, checkpoint, sizeof v);
      offset = v;
      break;
    }
  }
  const std::byte* at = codes + CodeBytes(count) + Checkpoints(count) * width + offset;
  // Step over the values in front of this one in its group.
  for (std::size_t c = index / kGroup * kGroup; c < index; ++c) {
    const Code code = code_of(c);
    if (HasLength(code)) {
      const std::size_t length = ReadLength(at);
      at += length;
    } else {
      at += WidthOfCode(code);
    }
  }
  const Code code = code_of(index);
  switch (code) {
    case kNullCode:
      return StoredValue::Null();
    case kInteger1:
    case kInteger2:
    case kInteger4:
    case kInteger8:
      return StoredValue::Integer(ReadInteger(at, WidthOfCode(code)));
    case kHundredths1:
    case kHundredths2:
    case kHundredths4:
      return StoredValue::Real(static_cast<double>(ReadInteger(at, WidthOfCode(code))) / 100.0);
    case kReal8: {
      double v;
      std::memcpy(&v, at, sizeof v);
      return StoredValue::Real(v);
    }
    case kTextCode:
    case kBlobCode: {
      const std::size_t length = ReadLength(at);
      const std::string_view bytes(reinterpret_cast<const char*>(at), length);
      return code == kTextCode ? StoredValue::Text(bytes) : StoredValue::Blob(bytes);
    }
  }
  return StoredValue::Null();
}

}  // namespace

StoredValue Row::at(std::size_t column) const {
  assert(column < size_);
  if (!sparse_) return PackedValue(block(), size_, checkpoint_width_, column);
  const std::byte* bitmap = block();
  const unsigned bits = std::to_integer<unsigned>(bitmap[column / 8]);
  if ((bits >> (column % 8) & 1u) == 0) return StoredValue::Null();
  // The value's place among those present: the bits set before its own.
  std::size_t index = kBitsSet[bits & ((1u << (column % 8)) - 1u)];
  for (std::size_t b = 0; b < column / 8; ++b) index += kBitsSet[std::to_integer<unsigned>(bitmap[b])];
  return PackedValue(bitmap + BitmapBytes(size_), present_, checkpoint_width_, index);
}

void SharedRow::Let() {
  if (row_ && row_->owners_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    static_assert(std::is_trivially_destructible_v<Row>);
    ::operator delete(const_cast<Row*>(row_));
  }
}

Row::Builder& Row::Builder::Add(StoredValue value) {
  if (spread_) {
    assert(added_ < spread_->place.size() && spread_->place[added_] >= codes_.size());
    PutNulls(spread_->place[added_++] - codes_.size());
  }
  Put(value);
  return *this;
}

void Row::Builder::PutNulls(std::size_t count) {
  // As many Put(Null) would: a null takes no payload, a group still its checkpoint.
  const auto offset = static_cast<std::uint32_t>(payload_.size());
  const std::size_t end = codes_.size() + count;
  for (std::size_t c = (codes_.size() + kGroup - 1) / kGroup * kGroup; c < end; c += kGroup) {
    checkpoints_.push_back(offset);
  }
  codes_.resize(end, kNullCode);
}

void Row::Builder::Put(StoredValue value) {
  assert(payload_.size() <= std::numeric_limits<std::uint32_t>::max());
  const auto offset = static_cast<std::uint32_t>(payload_.size());
  if (codes_.size() % kGroup == 0) checkpoints_.push_back(offset);
  Code code = kNullCode;
  switch (value.kind()) {
    case StoredValue::Kind::kNull:
      break;
    case StoredValue::Kind::kInteger: {
      const std::size_t width = WidthOf(value.integer());
      code = IntegerCode(width, kInteger1);
      AppendInteger(payload_, value.integer(), width);
      break;
    }
    case StoredValue::Kind::kReal: {
      if (std::optional<std::int64_t> hundredths = HundredthsOf(value.real())) {
        const std::size_t width = WidthOf(*hundredths);
        assert(width <= 4);  // HundredthsOf keeps them within four bytes
        code = IntegerCode(width, kHundredths1);
        AppendInteger(payload_, *hundredths, width);
        break;
      }
      code = kReal8;
      double v = value.real();
      payload_.append(reinterpret_cast<const char*>(&v), sizeof v);
      break;
    }
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob:
      code = value.kind() == StoredValue::Kind::kText ? kTextCode : kBlobCode;
      AppendLength(payload_, value.bytes().size());
      payload_.append(value.bytes());
      break;
  }
  if (code != kNullCode) {
    if (present_ % kGroup == 0) sparse_checkpoints_.push_back(offset);
    ++present_;
  }
  codes_.push_back(code);
}

SharedRow Row::Builder::Build() {
  if (spread_) {
    PutNulls(spread_->width - codes_.size());
    added_ = 0;
  }
  assert(payload_.size() <= std::numeric_limits<std::uint32_t>::max());
  const std::size_t checkpoint_width = payload_.size() <= std::numeric_limits<std::uint8_t>::max()    ? 1
                                       : payload_.size() <= std::numeric_limits<std::uint16_t>::max() ? 2
                                                                                                     : 4;
  const std::size_t columns = codes_.size();
  const std::size_t dense = CodeBytes(columns) + Checkpoints(columns) * checkpoint_width;
  const std::size_t sparse = BitmapBytes(columns) + CodeBytes(present_) + Checkpoints(present_) * checkpoint_width;
  const bool is_sparse = sparse < dense && present_ <= std::numeric_limits<std::uint16_t>::max();
  const std::size_t total = sizeof(Row) + (is_sparse ? sparse : dense) + payload_.size();
  // One allocation holds the header, its count and the values: a company may
  // hold a million rows at once.
  static_assert(std::is_trivially_destructible_v<Row> && alignof(Row) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  Row* row = new (::operator new(total)) Row;
  row->size_ = static_cast<std::uint32_t>(columns);
  row->checkpoint_width_ = static_cast<std::uint8_t>(checkpoint_width);
  row->sparse_ = is_sparse;
  row->present_ = static_cast<std::uint16_t>(is_sparse ? present_ : 0);
  std::byte* out = reinterpret_cast<std::byte*>(row + 1);
  if (is_sparse) {
    for (std::size_t i = 0; i < columns; i += 8) {
      unsigned bits = 0;
      for (std::size_t c = i; c < columns && c < i + 8; ++c) {
        if (codes_[c] != kNullCode) bits |= 1u << (c - i);
      }
      *out++ = static_cast<std::byte>(bits);
    }
    std::erase(codes_, static_cast<std::uint8_t>(kNullCode));
    checkpoints_.swap(sparse_checkpoints_);
  }
  for (std::size_t i = 0; i < codes_.size(); i += 2) {
    const unsigned high = i + 1 < codes_.size() ? codes_[i + 1] : 0u;
    *out++ = static_cast<std::byte>(codes_[i] | high << 4);
  }
  for (std::uint32_t o : checkpoints_) {
    switch (checkpoint_width) {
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
    out += checkpoint_width;
  }
  if (!payload_.empty()) std::memcpy(out, payload_.data(), payload_.size());
  codes_.clear();
  checkpoints_.clear();
  sparse_checkpoints_.clear();
  present_ = 0;
  payload_.clear();
  return SharedRow(row);
}

}  // namespace ys007
