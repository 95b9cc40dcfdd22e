/*
 * Pins down the rules of Value: bytes kept in texts, nulls that remember their kind, comparison,
 * concatenation and the debug text. Compare yields an optional partial ordering, and the
 * comparison test derives the expected answer of all six operators from that one order. The small
 * helpers build values from literals and turn orders into words for readable failures. The tests
 * share no state, so they can run in any order.
 */
#include "platform/values/value.h"

#include <compare>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ys007 {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid decimal. Its places are
// kept: "12.50" has two.
Value Dec(const char* text) { return Value::FromDecimal(*Decimal::Parse(text)); }
Value DT(const char* text) { return Value::FromDateTime(*DateTime::Parse(text)); }
// Gives a different kind from DT even for the same day, and the two kinds have no order between
// them.
Value Day(const char* text) { return Value::FromDate(*Date::Parse(text)); }

// Keeps an empty optional ("no order") apart from the ordering value unordered, which equals none
// of the three tested above the last return.
std::string Describe(const std::optional<std::partial_ordering>& order) {
  if (!order) return "no order";
  if (*order == std::partial_ordering::less) return "less";
  if (*order == std::partial_ordering::greater) return "greater";
  if (*order == std::partial_ordering::equivalent) return "equivalent";
  return "unordered";
}

TEST(ValueTest, TextKeepsEveryByte) {
  const std::string not_utf8 = "\xff\xfe";
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(Value::Text(not_utf8).text(), not_utf8);
  // A copy made through a C string would stop at the NUL and have size 1.
  EXPECT_EQ(Value::Text(with_nul).text().size(), 3u);
  EXPECT_EQ(Value::Text(with_nul).text(), with_nul);
}

TEST(ValueTest, NullTextAndEmptyTextStayApart) {
  const Value null_text = Value::Null(ValueKind::kText);
  const Value empty = Value::Text("");
  EXPECT_TRUE(null_text.is_null());
  EXPECT_EQ(null_text.kind(), ValueKind::kText);
  EXPECT_FALSE(empty.is_null());
  EXPECT_EQ(empty.text(), "");
  // False because a null has no order with anything, not because the contents differ; two nulls
  // are not equal either.
  EXPECT_FALSE(Equal(null_text, empty));
  EXPECT_TRUE(Equal(empty, Value::Text("")));
  EXPECT_EQ(null_text.DebugString(), "null");
  EXPECT_EQ(empty.DebugString(), "");
}

TEST(ValueTest, NullKeepsItsKind) {
  for (ValueKind kind : {ValueKind::kText, ValueKind::kDecimal, ValueKind::kDateTime, ValueKind::kDate,
                         ValueKind::kInteger, ValueKind::kFloat, ValueKind::kBoolean}) {
    const Value v = Value::Null(kind);
    EXPECT_TRUE(v.is_null());
    EXPECT_EQ(v.kind(), kind);
  }
}

// Every operator follows from one expected order: none (null or incomparable
// kinds) and unordered make all six false, != included.
TEST(ValueTest, ComparisonRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto less = std::partial_ordering::less;
  // std::partial_ordering has no member named equal; equivalent is its value for a tie.
  const auto equal = std::partial_ordering::equivalent;
  const auto greater = std::partial_ordering::greater;
  const auto unordered = std::partial_ordering::unordered;
  struct Case {
    const char* name;
    Value a;
    Value b;
    // nullopt stands for a null on either side or for kinds that cannot be compared; unordered
    // appears only where a float is NaN.
    std::optional<std::partial_ordering> expected;
  };
  // Text bytes compare as unsigned: \xff is 255 and sorts above a, which is 97, where a signed
  // char would make it -1. A decimal compares exactly with an integer, so 2.00000000000000001 is
  // greater than 2, though a double would round it to 2. Against a float, 0.1 counts as equal
  // although no double is exactly 0.1.
  const Case cases[] = {
      {"text by bytes", Value::Text("abc"), Value::Text("abd"), less},
      {"a prefix comes first", Value::Text("ab"), Value::Text("abc"), less},
      {"bytes are unsigned", Value::Text("\xff"), Value::Text("a"), greater},
      {"GBK above ASCII", Value::Text("\xb2\xe2"), Value::Text("z"), greater},
      {"NUL is a byte", Value::Text(std::string("a\0b", 3)), Value::Text("a"), greater},
      {"empty texts", Value::Text(""), Value::Text(""), equal},
      {"case matters", Value::Text("A"), Value::Text("a"), less},
      {"null text left", Value::Null(ValueKind::kText), Value::Text("x"), std::nullopt},
      {"null text right", Value::Text("x"), Value::Null(ValueKind::kText), std::nullopt},
      {"two nulls", Value::Null(ValueKind::kText), Value::Null(ValueKind::kText), std::nullopt},
      {"decimal scales", Dec("12.5"), Dec("12.50"), equal},
      {"decimal order", Dec("-0.05"), Dec("0"), less},
      {"decimal with integer", Dec("2.00"), Value::Integer(2), equal},
      {"decimal just above integer", Dec("2.00000000000000001"), Value::Integer(2), greater},
      {"integer with decimal", Value::Integer(-3), Dec("-2.99"), less},
      {"integer with float", Value::Integer(3), Value::Float(2.5), greater},
      {"decimal with float", Dec("0.1"), Value::Float(0.1), equal},
      {"float with float", Value::Float(1.0), Value::Float(1.0), equal},
      {"NaN", Value::Float(nan), Value::Float(1.0), unordered},
      {"NaN with itself", Value::Float(nan), Value::Float(nan), unordered},
      {"null decimal with integer", Value::Null(ValueKind::kDecimal), Value::Integer(0), std::nullopt},
      {"integer with null float", Value::Integer(0), Value::Null(ValueKind::kFloat), std::nullopt},
      {"datetimes", DT("2024-01-05 10:20:30"), DT("2024-01-05 10:20:30.000001"), less},
      {"datetimes equal", DT("2024-01-05T10:20"), DT("2024-01-05 10:20:00"), equal},
      {"null datetime", DT("2024-01-05"), Value::Null(ValueKind::kDateTime), std::nullopt},
      {"dates", Day("2024-02-29"), Day("2024-03-01"), less},
      {"datetime with date", DT("2024-01-05"), Day("2024-01-05"), std::nullopt},
      {"booleans", Value::Boolean(false), Value::Boolean(true), less},
      {"booleans equal", Value::Boolean(true), Value::Boolean(true), equal},
      {"text with integer", Value::Text("1"), Value::Integer(1), std::nullopt},
      {"boolean with integer", Value::Boolean(true), Value::Integer(1), std::nullopt},
      {"text with datetime", Value::Text("2024-01-05"), DT("2024-01-05"), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::partial_ordering> order = Compare(c.a, c.b);
    EXPECT_EQ(Describe(order), Describe(c.expected)) << c.name;
    // When this is false the && below stops before dereferencing an empty optional.
    const bool ordered = c.expected.has_value() && *c.expected != unordered;
    EXPECT_EQ(Equal(c.a, c.b), ordered && *c.expected == 0) << c.name;
    // Unordered must be excluded through ordered, because unordered != 0 is true in C++. NotEqual
    // is thus false for NaN, unlike the built-in != on doubles.
    EXPECT_EQ(NotEqual(c.a, c.b), ordered && *c.expected != 0) << c.name;
    EXPECT_EQ(Less(c.a, c.b), ordered && *c.expected < 0) << c.name;
    EXPECT_EQ(LessEqual(c.a, c.b), ordered && *c.expected <= 0) << c.name;
    EXPECT_EQ(Greater(c.a, c.b), ordered && *c.expected > 0) << c.name;
    EXPECT_EQ(GreaterEqual(c.a, c.b), ordered && *c.expected >= 0) << c.name;
    // The mirrored comparison gives the mirrored order.
    const std::optional<std::partial_ordering> mirrored = Compare(c.b, c.a);
    // Comparing 0 with the order swaps less and greater and leaves equivalent and unordered as
    // they are. An expected less for "abc" and "abd" so becomes greater for "abd" and "abc".
    const std::optional<std::partial_ordering> expected_mirror =
        c.expected ? std::optional<std::partial_ordering>(0 <=> *c.expected) : std::nullopt;
    EXPECT_EQ(Describe(mirrored), Describe(expected_mirror)) << c.name << ", mirrored";
  }
}

// A null on either side wins, even beside an empty text, and the result is still of kind text.
TEST(ValueTest, ConcatOfANullIsNull) {
  struct Case {
    const char* name;
    Value a;
    Value b;
    const char* expected;  // DebugString
    // Needed beside expected, since the debug text null could also come from a text with those
    // letters.
    bool null;
  };
  const Case cases[] = {
      {"two texts", Value::Text("ab"), Value::Text("cd"), "abcd", false},
      {"empty texts", Value::Text(""), Value::Text(""), "", false},
      {"bytes kept", Value::Text("\xff"), Value::Text("\xfe"), "\xff\xfe", false},
      {"null left", Value::Null(ValueKind::kText), Value::Text("x"), "null", true},
      {"null right", Value::Text("x"), Value::Null(ValueKind::kText), "null", true},
      {"null with empty", Value::Text(""), Value::Null(ValueKind::kText), "null", true},
  };
  for (const Case& c : cases) {
    const Value v = Concat(c.a, c.b);
    EXPECT_EQ(v.kind(), ValueKind::kText) << c.name;
    EXPECT_EQ(v.is_null(), c.null) << c.name;
    EXPECT_EQ(v.DebugString(), c.expected) << c.name;
  }
}

TEST(ValueTest, DebugStringShowsTheValue) {
  struct Case {
    Value value;
    const char* shown;
  };
  // A decimal keeps its trailing zero, and a fraction of a second is filled up to six digits: .5
  // shows as .500000.
  const Case cases[] = {
      {Value::Null(ValueKind::kDecimal), "null"},
      {Dec("12.50"), "12.50"},
      {Value::Integer(-5), "-5"},
      {Value::Float(0.5), "0.5"},
      {Value::Boolean(true), "true"},
      {Value::Boolean(false), "false"},
      {DT("2024-01-05T10:20:30.5"), "2024-01-05 10:20:30.500000"},
      {Day("2024-02-29"), "2024-02-29"},
      {Value::Text("abc"), "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.DebugString(), c.shown);
}

}  // namespace
}  // namespace ys007
