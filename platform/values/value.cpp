/*
 * Implements how values compare, join and print. The six comparison operators all go through
 * Compare, which answers nullopt for nulls and for kinds that do not match, and sends numbers of
 * mixed kinds to CompareNumbers. Each operator then tests the order it got, so a missing or
 * unordered result makes it false. A rule changed in Compare therefore changes all six at once.
 */
#include "platform/values/value.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace ys007 {
namespace {

bool IsNumber(ValueKind kind) {
  return kind == ValueKind::kDecimal || kind == ValueKind::kInteger || kind == ValueKind::kFloat;
}

double AsDouble(const Value& v) {
  switch (v.kind()) {
    case ValueKind::kDecimal: return v.decimal().ToDouble();
    case ValueKind::kInteger: return static_cast<double>(v.integer());
    default: return v.real();
  }
}

// An int32 always fits a Decimal, so decimal against integer stays exact.
Decimal AsDecimal(const Value& v) {
  if (v.kind() == ValueKind::kDecimal) return v.decimal();
  return Decimal::FromInteger(v.integer()).value();
}

std::partial_ordering CompareNumbers(const Value& a, const Value& b) {
  // One float is enough to move both sides to double, and only this path can give an unordered
  // result. Without a float, decimal 2.50 against integer 2 is compared as two decimals and is
  // greater.
  if (a.kind() == ValueKind::kFloat || b.kind() == ValueKind::kFloat) return AsDouble(a) <=> AsDouble(b);
  return AsDecimal(a) <=> AsDecimal(b);
}

// Byte by byte as unsigned bytes, whatever the signedness of char; a prefix comes first.
std::strong_ordering CompareBytes(const std::string& a, const std::string& b) {
  // memcmp does not stop at NUL bytes, so texts that contain them compare in full. For "ab" and
  // "abc" the first two bytes tie and the sizes decide: less.
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.size() <=> b.size();
}

}  // namespace

std::string Value::DebugString() const {
  if (is_null()) return "null";
  switch (kind_) {
    case ValueKind::kText: return text();
    case ValueKind::kDecimal: return decimal().ToString();
    case ValueKind::kDateTime: return date_time().ToString();
    case ValueKind::kDate: return date().ToString();
    case ValueKind::kInteger: return std::to_string(integer());
    case ValueKind::kFloat: {
      char buffer[64];
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // so 0.1 prints as "0.1".
      const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, real());
      return error == std::errc() ? std::string(buffer, end) : std::string("?");
    }
    case ValueKind::kBoolean: return boolean() ? "true" : "false";
  }
  return "?";
}

std::optional<std::partial_ordering> Compare(const Value& a, const Value& b) {
  if (a.is_null() || b.is_null()) return std::nullopt;
  // Has to precede the test for equal kinds, which would refuse an integer against a decimal.
  if (IsNumber(a.kind()) && IsNumber(b.kind())) return CompareNumbers(a, b);
  if (a.kind() != b.kind()) return std::nullopt;
  switch (a.kind()) {
    case ValueKind::kText: return CompareBytes(a.text(), b.text());
    case ValueKind::kDateTime: return a.date_time() <=> b.date_time();
    case ValueKind::kDate: return a.date() <=> b.date();
    case ValueKind::kBoolean: return a.boolean() <=> b.boolean();
    default: return std::nullopt;  // numbers were handled above
  }
}

// An unordered result (NaN) answers false to every test below, != included.
bool Equal(const Value& a, const Value& b) {
  const auto order = Compare(a, b);
  return order && *order == 0;
}
// Not the negation of Equal: with a null operand both are false. Testing for less or greater, and
// not for != 0, keeps NaN out, because an unordered result does count as != 0.
bool NotEqual(const Value& a, const Value& b) {
  const auto order = Compare(a, b);
  return order && (*order < 0 || *order > 0);
}
bool Less(const Value& a, const Value& b) {
  const auto order = Compare(a, b);
  return order && *order < 0;
}
bool LessEqual(const Value& a, const Value& b) {
  const auto order = Compare(a, b);
  return order && *order <= 0;
}
bool Greater(const Value& a, const Value& b) {
  const auto order = Compare(a, b);
  return order && *order > 0;
}
bool GreaterEqual(const Value& a, const Value& b) {
  const auto order = Compare(a, b);
  return order && *order >= 0;
}

Value Concat(const Value& a, const Value& b) {
  // A null must be of the text kind as well, since the kinds are checked before the nulls.
  assert(a.kind() == ValueKind::kText && b.kind() == ValueKind::kText && "concatenation is for texts");
  if (a.is_null() || b.is_null()) return Value::Null(ValueKind::kText);
  return Value::Text(a.text() + b.text());
}

}  // namespace ys007
