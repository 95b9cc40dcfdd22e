// Value: a nullable typed value, as scripts see an item or a variable.
//
// A Value has a kind and is either null or holds one value of that kind; a
// null keeps its kind, so a null decimal item stays a decimal. Text is a byte
// string carried exactly as it came (GBK in this system, not necessarily valid
// UTF-8, NUL bytes included); a null text and an empty text are different.
//
// The value rules scripts rely on are the free functions below:
//   - a comparison with a null operand is false, whichever operator (!= too);
//   - so is a comparison between kinds that cannot be compared, and one with
//     an unordered float (NaN);
//   - text compares byte by byte as unsigned bytes, a shorter prefix first;
//   - decimal, integer and float compare with each other by numeric value
//     (decimal with integer exactly, with float through double); datetime,
//     date and boolean compare only with their own kind (false < true);
//   - concatenating a null text gives a null text.
// A Value is a plain value type: copy it freely.
#pragma once

#include <cassert>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/values/date_time.h"
#include "platform/values/decimal.h"

namespace ys007 {

enum class ValueKind { kText, kDecimal, kDateTime, kDate, kInteger, kFloat, kBoolean };

class Value {
 public:
  static Value Null(ValueKind kind) { return Value(kind, std::monostate()); }
  static Value Text(std::string bytes) { return Make<std::string>(ValueKind::kText, std::move(bytes)); }
  static Value FromDecimal(Decimal value) { return Make<Decimal>(ValueKind::kDecimal, value); }
  static Value FromDateTime(DateTime value) { return Make<DateTime>(ValueKind::kDateTime, value); }
  static Value FromDate(Date value) { return Make<Date>(ValueKind::kDate, value); }
  static Value Integer(std::int32_t value) { return Make<std::int32_t>(ValueKind::kInteger, value); }
  static Value Float(double value) { return Make<double>(ValueKind::kFloat, value); }
  static Value Boolean(bool value) { return Make<bool>(ValueKind::kBoolean, value); }

  ValueKind kind() const { return kind_; }
  bool is_null() const { return std::holds_alternative<std::monostate>(content_); }

  // Each accessor is for a non-null value of its own kind only.
  const std::string& text() const { return Get<std::string>(ValueKind::kText); }
  const Decimal& decimal() const { return Get<Decimal>(ValueKind::kDecimal); }
  const DateTime& date_time() const { return Get<DateTime>(ValueKind::kDateTime); }
  const Date& date() const { return Get<Date>(ValueKind::kDate); }
  std::int32_t integer() const { return Get<std::int32_t>(ValueKind::kInteger); }
  double real() const { return Get<double>(ValueKind::kFloat); }
  bool boolean() const { return Get<bool>(ValueKind::kBoolean); }

  // "null", or the value: text as its bytes, numbers and dates in their plain form.
  std::string DebugString() const;

 private:
  using Content = std::variant<std::monostate, std::string, Decimal, DateTime, Date, std::int32_t, double, bool>;

  Value(ValueKind kind, Content content) : kind_(kind), content_(std::move(content)) {}

  // Names the alternative outright, so that an int32, a double and a bool never convert into one another.
  template <class T, class U>
  static Value Make(ValueKind kind, U&& value) {
    return Value(kind, Content(std::in_place_type<T>, std::forward<U>(value)));
  }

  template <class T>
  const T& Get([[maybe_unused]] ValueKind expected) const {
    assert(kind_ == expected && !is_null() && "typed access to a null or to another kind");
    return std::get<T>(content_);
  }

  ValueKind kind_;
  Content content_;
};

// How a compares with b; nullopt when either is null or the kinds cannot be compared.
std::optional<std::partial_ordering> Compare(const Value& a, const Value& b);

// The comparison operators of the scripts: false whenever Compare gives no
// order, or an unordered one.
bool Equal(const Value& a, const Value& b);
bool NotEqual(const Value& a, const Value& b);
bool Less(const Value& a, const Value& b);
bool LessEqual(const Value& a, const Value& b);
bool Greater(const Value& a, const Value& b);
bool GreaterEqual(const Value& a, const Value& b);

// a followed by b, both texts; a null text when either is null.
Value Concat(const Value& a, const Value& b);

}  // namespace ys007
