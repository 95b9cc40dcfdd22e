#include "platform/values/decimal.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/values/message_text.h"
#include "platform/values/numeric_text.h"

namespace ys007 {
namespace {

// Aligning two coefficients to one scale can reach 10^36, beyond 64 bits.
__extension__ typedef __int128 Wide;

constexpr std::int64_t kExponentCap = 1'000'000;  // far past any value that fits

Status NotADecimal(std::string_view text) {
  return Status::BadData(QuotedForMessage(text) + " is not a decimal number");
}

Status DoesNotFit(std::string_view text) {
  return Status::BadData(QuotedForMessage(text) +
                         " cannot be held exactly as a decimal number (at most 18 digits and 18 places)");
}

Wide PowerOfTen(int exponent) {
  Wide power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

Wide Aligned(const Decimal& d, int scale) { return Wide(d.coefficient()) * PowerOfTen(scale - d.scale()); }

}  // namespace

Result<Decimal> Decimal::Parse(std::string_view text) {
  // Numeric text may come with white space around it, as the database allows.
  const std::string_view s = TrimSpace(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }

  // Mantissa: the significant digits (leading zeros left out) and how many of
  // all digits stood after the point.
  std::string digits;
  std::int64_t places = 0;
  bool seen_digit = false;
  bool seen_point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c)) {
      seen_digit = true;
      if (seen_point) ++places;
      if (!digits.empty() || c != '0') digits.push_back(c);
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!seen_digit) return NotADecimal(text);

  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exponent_negative = s[i] == '-';
      ++i;
    }
    const std::size_t first = i;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (s[i] - '0');
    }
    if (i == first) return NotADecimal(text);
    if (exponent_negative) exponent = -exponent;
  }
  if (i != s.size()) return NotADecimal(text);

  std::int64_t scale = places - exponent;
  if (digits.empty()) return Decimal(0, static_cast<int>(std::clamp<std::int64_t>(scale, 0, kMaxScale)));

  // Trailing zeros carry no value; give them up only where the value would not fit otherwise.
  std::size_t length = digits.size();
  while ((length > 18 || scale > kMaxScale) && scale > 0 && digits[length - 1] == '0') {
    --length;
    --scale;
  }
  std::int64_t zeros_behind = 0;  // a negative scale: whole number with zeros after the digits
  if (scale < 0) {
    zeros_behind = -scale;
    scale = 0;
  }
  if (static_cast<std::int64_t>(length) + zeros_behind > 18 || scale > kMaxScale) return DoesNotFit(text);

  std::int64_t coefficient = 0;
  for (std::size_t k = 0; k < length; ++k) coefficient = coefficient * 10 + (digits[k] - '0');
  for (std::int64_t k = 0; k < zeros_behind; ++k) coefficient *= 10;
  return Decimal(negative ? -coefficient : coefficient, static_cast<int>(scale));
}

Result<Decimal> Decimal::FromDouble(double value, int scale) {
  assert(scale >= 0 && scale <= kMaxScale);
  // Without a precision, to_chars writes the shortest digits that give the
  // double back ("0.125", "1e+20", "-0").
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, error == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
  if (!std::isfinite(value)) return NotADecimal(text);
  Result<Decimal> shortest = Parse(text);
  if (!shortest.ok()) return shortest;
  for (int places = scale; places > shortest->scale_; --places) {
    if (Result<Decimal> widened = shortest->WithScale(places); widened.ok()) return widened;
  }
  return shortest;
}

Result<Decimal> Decimal::FromInteger(std::int64_t value) {
  if (value > kMaxCoefficient || value < -kMaxCoefficient) return DoesNotFit(std::to_string(value));
  return Decimal(value, 0);
}

std::string Decimal::ToString() const {
  // |coefficient_| < 10^18, so the negation cannot overflow.
  std::string text = std::to_string(coefficient_ < 0 ? -coefficient_ : coefficient_);
  const auto places = static_cast<std::size_t>(scale_);
  if (text.size() <= places) text.insert(0, places + 1 - text.size(), '0');
  if (places > 0) text.insert(text.size() - places, 1, '.');
  if (coefficient_ < 0) text.insert(0, 1, '-');
  return text;
}

Result<Decimal> Decimal::WithScale(int scale) const {
  assert(scale >= 0 && scale <= kMaxScale);
  if (scale >= scale_) {
    const Wide widened = Aligned(*this, scale);
    if (widened > kMaxCoefficient || widened < -kMaxCoefficient) {
      return Status::BadData(ToString() + " cannot be held with " + std::to_string(scale) +
                             " places (at most 18 digits)");
    }
    return Decimal(static_cast<std::int64_t>(widened), scale);
  }
  const auto divisor = static_cast<std::int64_t>(PowerOfTen(scale_ - scale));
  if (coefficient_ % divisor != 0) {
    return Status::BadData(ToString() + " has more than " + std::to_string(scale) + " places");
  }
  return Decimal(coefficient_ / divisor, scale);
}

double Decimal::ToDouble() const {
  // Reading the plain text back gives the correctly rounded double, which a
  // division by a power of ten does not always.
  const std::string text = ToString();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Result<Decimal> Decimal::Add(const Decimal& other) const {
  const int scale = std::max(scale_, other.scale_);
  const Wide sum = Aligned(*this, scale) + Aligned(other, scale);
  if (sum > kMaxCoefficient || sum < -kMaxCoefficient) {
    return Status::BadData(ToString() + " + " + other.ToString() +
                           " cannot be held exactly as a decimal number (at most 18 digits)");
  }
  return Decimal(static_cast<std::int64_t>(sum), scale);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const int scale = std::max(a.scale_, b.scale_);
  const Wide x = Aligned(a, scale);
  const Wide y = Aligned(b, scale);
  if (x < y) return std::strong_ordering::less;
  if (x > y) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

}  // namespace ys007
