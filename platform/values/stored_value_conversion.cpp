/*
 * Turns what the driver handed back into the typed Value of a column, and renders stored values
 * for messages. ToValue takes nulls out first, then picks a helper by column type; the helper
 * looks at the storage class and builds the Value or passes back a failed status, except that
 * ToText accepts any class. Refusals by storage class go through Mismatch, which words them with
 * StoredValueForMessage. RenderReal serves both char columns and messages, so a real looks the
 * same in each. PlainInteger goes the other way, from a text to the integer that reads as it.
 */
#include "platform/values/stored_value_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "platform/values/message_text.h"
#include "platform/values/numeric_text.h"

namespace ys007 {
namespace {

using Kind = StoredValue::Kind;

// Needed for nulls alone: a null has no content to take a kind from, so the column's type decides
// it.
ValueKind KindOf(const ColumnType& type) {
  switch (type.kind()) {
    case ColumnType::Kind::kChar: return ValueKind::kText;
    case ColumnType::Kind::kDecimal: return ValueKind::kDecimal;
    case ColumnType::Kind::kDateTime: return ValueKind::kDateTime;
    case ColumnType::Kind::kInteger: return ValueKind::kInteger;
    case ColumnType::Kind::kFloat: return ValueKind::kFloat;
  }
  return ValueKind::kText;
}

// The text the database makes of a real: 15 significant digits, always with a
// point ("1.0", "1.0e+20"), no sign on zero, "Inf" and "-Inf" for infinities.
std::string RenderReal(double value) {
  // NaN and the infinities must leave before the point is added below: to_chars writes them as
  // "nan" and "inf", which would come out as "nan.0" and "inf.0".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  // Negative zero equals 0 too, so it is caught here before to_chars can write it as "-0".
  if (value == 0) return "0.0";
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, error == std::errc() ? end : buffer);
  const std::size_t exponent = text.find('e');
  const std::size_t point = text.find('.');
  // The general format drops trailing zeros and a bare point, so the point is put back, before the
  // exponent if there is one: 100 gives "100" and then "100.0", 1e20 gives "1e+20" and then
  // "1.0e+20".
  if (point == std::string::npos) text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
  return text;
}

// Numeric text as the database writes it: sign, digits with an optional point
// (at least one digit), optional exponent. Hexadecimal, "inf" and "nan" are not.
bool IsNumericText(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool seen_digit = false;
  bool seen_point = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      seen_digit = true;
    } else if (s[i] == '.' && !seen_point) {
      seen_point = true;
    } else {
      // A second point also ends the scan here, so "1.2.3" stops at its last point and fails the
      // end check.
      break;
    }
  }
  // Refuses the empty text, a lone sign and a lone point; "5." and ".5" pass.
  if (!seen_digit) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t first = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (i == first) return false;
  }
  return i == s.size();
}

Status Mismatch(const StoredValue& stored, const char* expected) {
  return Status::BadData(StoredValueForMessage(stored) + " is not " + expected);
}

// These phrases complete the sentence begun in Mismatch, as in "12.5 is not a 32-bit integer", so
// each has to read well after "is not".
constexpr const char* kDecimalName = "a decimal number";
constexpr const char* kDateTimeName = "a date and time";
constexpr const char* kIntegerName = "a 32-bit integer";
constexpr const char* kFloatName = "a float number";

bool FitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Cannot fail. The default branch takes texts and blobs alike; a null never gets here because
// ToValue answers it first.
Result<Value> ToText(const StoredValue& stored) {
  switch (stored.kind()) {
    case Kind::kInteger: return Value::Text(std::to_string(stored.integer()));
    case Kind::kReal: return Value::Text(RenderReal(stored.real()));
    default: return Value::Text(std::string(stored.bytes()));
  }
}

// Carries a failed status through unchanged, so the caller sees the reason Decimal gave and not a
// Mismatch text.
Result<Value> AsDecimalValue(const Result<Decimal>& decimal) {
  if (!decimal.ok()) return decimal.status();
  return Value::FromDecimal(*decimal);
}

Result<Value> ToDecimal(const StoredValue& stored, int scale) {
  switch (stored.kind()) {
    case Kind::kInteger: return AsDecimalValue(Decimal::FromInteger(stored.integer()));
    // Only this branch uses the scale; integers and texts keep the places they came with.
    case Kind::kReal: return AsDecimalValue(Decimal::FromDouble(stored.real(), scale));
    case Kind::kText: return AsDecimalValue(Decimal::Parse(stored.bytes()));
    default: return Mismatch(stored, kDecimalName);
  }
}

Result<Value> ToDateTime(const StoredValue& stored) {
  if (stored.kind() != Kind::kText) return Mismatch(stored, kDateTimeName);
  Result<DateTime> date_time = DateTime::Parse(stored.bytes());
  if (!date_time.ok()) return date_time.status();
  return Value::FromDateTime(*date_time);
}

// Each case that finds no fitting integer breaks out of the switch to the one Mismatch at the end.
Result<Value> ToInteger(const StoredValue& stored) {
  switch (stored.kind()) {
    case Kind::kInteger:
      if (FitsInt32(stored.integer())) return Value::Integer(static_cast<std::int32_t>(stored.integer()));
      break;
    case Kind::kReal: {
      const double v = stored.real();
      // The range is tested before the cast because converting a double outside the int32 range is
      // undefined. NaN fails the first test, since it never equals itself, and the infinities fail
      // the range.
      if (std::trunc(v) == v && v >= std::numeric_limits<std::int32_t>::min() &&
          v <= std::numeric_limits<std::int32_t>::max()) {
        return Value::Integer(static_cast<std::int32_t>(v));
      }
      break;
    }
    case Kind::kText: {
      // Through Decimal, so that "12", "12.0" and "1.2e1" all count and "12.5" does not.
      Result<Decimal> d = Decimal::Parse(stored.bytes());
      if (!d.ok()) break;
      std::int64_t divisor = 1;
      for (int i = 0; i < d->scale(); ++i) divisor *= 10;
      // The number is whole when its coefficient divides evenly by ten to the scale. With
      // coefficient 120 and scale 1 the divisor is 10 and the result 12; 125 leaves a remainder of
      // 5 and is refused.
      if (d->coefficient() % divisor == 0 && FitsInt32(d->coefficient() / divisor)) {
        return Value::Integer(static_cast<std::int32_t>(d->coefficient() / divisor));
      }
      break;
    }
    default: break;
  }
  return Mismatch(stored, kIntegerName);
}

Result<Value> ToFloat(const StoredValue& stored) {
  switch (stored.kind()) {
    case Kind::kInteger: return Value::Float(static_cast<double>(stored.integer()));
    case Kind::kReal: return Value::Float(stored.real());
    case Kind::kText: {
      std::string_view text = TrimSpace(stored.bytes());
      // This check keeps out the words "inf" and "nan", which from_chars would accept, and ensures
      // the text is not empty before front() is called.
      if (!IsNumericText(text)) break;
      if (text.front() == '+') text.remove_prefix(1);  // from_chars takes no plus sign
      double v = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (error == std::errc() && end == text.data() + text.size()) return Value::Float(v);
      // The text already has the form of a number here, so what failed is its size: "1e999" ends
      // up here and not in Mismatch.
      return Status::BadData(StoredValueForMessage(stored) + " is beyond the range of " + kFloatName);
    }
    default: break;
  }
  return Mismatch(stored, kFloatName);
}

}  // namespace

// How a stored value is shown in a message: numbers as they are, texts quoted.
std::string StoredValueForMessage(const StoredValue& stored) {
  switch (stored.kind()) {
    case Kind::kInteger: return std::to_string(stored.integer());
    case Kind::kReal: return RenderReal(stored.real());
    case Kind::kText: return QuotedForMessage(stored.bytes());
    case Kind::kBlob: return "a blob of " + std::to_string(stored.bytes().size()) + " bytes";
    case Kind::kNull: return "null";
  }
  return "?";
}


Result<Value> ToValue(const StoredValue& stored, const ColumnType& type) {
  // Must come before the dispatch: the helpers do not expect a null, and ToText would turn one
  // into an empty text.
  if (stored.is_null()) return Value::Null(KindOf(type));
  switch (type.kind()) {
    case ColumnType::Kind::kChar: return ToText(stored);
    case ColumnType::Kind::kDecimal: return ToDecimal(stored, type.scale());
    case ColumnType::Kind::kDateTime: return ToDateTime(stored);
    case ColumnType::Kind::kInteger: return ToInteger(stored);
    case ColumnType::Kind::kFloat: return ToFloat(stored);
  }
  return Mismatch(stored, "of a known column type");
}

std::optional<std::int64_t> PlainInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  // At most 18 digits are taken, so the value stays below 10^18 and the loop below cannot overflow
  // 64 bits. A leading zero is refused because std::to_string, which ToText uses, never writes
  // one.
  if (digits.empty() || digits.size() > 18 || (digits.front() == '0' && digits.size() > 1)) return std::nullopt;
  if (digits == "0" && text.size() > 1) return std::nullopt;  // "-0" is no integer's text
  std::int64_t value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Reading front() is fine here, as a text without digits has already been turned away.
  return text.front() == '-' ? -value : value;
}

}  // namespace ys007
