/*
 * Checks how ToValue turns a stored database value into a Value of a given column type: what it
 * accepts, what it keeps unrounded and what it refuses with kBadData. Most tests are tables of
 * Case rows handed one by one to Check, which compares the success text or a fragment of the
 * failure message. Results the tables cannot show, such as a null's kind, an embedded NUL or a
 * decimal's coefficient and scale, are asserted beside them. The last test takes its expected
 * texts from a live SQLite connection instead of literals.
 */
#include "platform/values/stored_value_conversion.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/data/sqlite/sqlite_connection.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using S = StoredValue;
const ColumnType kChar10 = ColumnType::Char(10);
const ColumnType kDecimal2 = ColumnType::Decimal(2);
const ColumnType kDecimal4 = ColumnType::Decimal(4);
const ColumnType kDateTime = ColumnType::DateTime();
const ColumnType kInteger = ColumnType::Integer();
const ColumnType kFloat = ColumnType::Float();

// One stored value read as one column type. `shown` is the DebugString of the
// value on success, or a part of the BadData message on failure.
struct Case {
  const char* name;
  StoredValue stored;
  ColumnType type;
  bool ok;
  const char* shown;
};

// An ASSERT that fails here returns from Check alone, so the caller's loop still runs the
// remaining cases; the name in each message tells which case failed.
void Check(const Case& c) {
  Result<Value> v = ToValue(c.stored, c.type);
  if (c.ok) {
    // Must be fatal: the lines after it dereference v, which holds a value only on success.
    ASSERT_TRUE(v.ok()) << c.name << ": " << v.status().message();
    EXPECT_FALSE(v->is_null()) << c.name;
    EXPECT_EQ(v->DebugString(), c.shown) << c.name;
  } else {
    // The streamed text is evaluated only when the assertion fails, that is when v does hold a
    // value, so v->DebugString() is valid there.
    ASSERT_FALSE(v.ok()) << c.name << " was read as " << v->DebugString();
    EXPECT_EQ(v.status().code(), Status::Code::kBadData) << c.name;
    // A substring is enough, so a case may give just the stable part of a message, as the real
    // 1e20 does with "decimal number".
    EXPECT_NE(v.status().message().find(c.shown), std::string::npos)
        << c.name << ": the message '" << v.status().message() << "' lacks '" << c.shown << "'";
  }
}

TEST(StoredValueConversionTest, NullStaysANullOfTheColumnsKind) {
  const struct {
    ColumnType type;
    ValueKind kind;
  } cases[] = {{kChar10, ValueKind::kText},
               {kDecimal2, ValueKind::kDecimal},
               {kDateTime, ValueKind::kDateTime},
               {kInteger, ValueKind::kInteger},
               {kFloat, ValueKind::kFloat}};
  for (const auto& c : cases) {
    // S::Null() carries no type, so the kind of the resulting null can come only from the column
    // type passed beside it.
    Result<Value> v = ToValue(S::Null(), c.type);
    ASSERT_TRUE(v.ok()) << c.type.ToString();
    EXPECT_TRUE(v->is_null()) << c.type.ToString();
    EXPECT_EQ(v->kind(), c.kind) << c.type.ToString();
  }
  // An empty text is a value, not a null.
  Result<Value> empty = ToValue(S::Text(""), kChar10);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->is_null());
  EXPECT_EQ(empty->text(), "");
}

TEST(StoredValueConversionTest, CharTakesEveryStorageClass) {
  // Text and blob bytes pass through unchanged: the declared width does not cut them (16 letters
  // survive Char(4)) and invalid UTF-8 is no error. Reals get at most fifteen significant digits
  // and keep a decimal point, so 1.0 gives "1.0" and 1/3 gives fifteen threes; negative zero loses
  // its sign.
  const Case cases[] = {
      {"text", S::Text("abc"), kChar10, true, "abc"},
      {"text longer than the column", S::Text("abcdefghijklmnop"), ColumnType::Char(4), true, "abcdefghijklmnop"},
      {"bytes that are not UTF-8", S::Text("\xff\xfe"), kChar10, true, "\xff\xfe"},
      {"GBK text", S::Text("\xca\xfd\xbe\xdd"), kChar10, true, "\xca\xfd\xbe\xdd"},
      {"blob", S::Blob("raw"), kChar10, true, "raw"},
      {"integer", S::Integer(-42), kChar10, true, "-42"},
      {"large integer", S::Integer(std::numeric_limits<std::int64_t>::max()), kChar10, true,
       "9223372036854775807"},
      {"integral real", S::Real(1.0), kChar10, true, "1.0"},
      {"real 0.1", S::Real(0.1), kChar10, true, "0.1"},
      {"real 1e20", S::Real(1e20), kChar10, true, "1.0e+20"},
      {"real 1.5e-5", S::Real(1.5e-5), kChar10, true, "1.5e-05"},
      {"real 900000000000000", S::Real(9e14), kChar10, true, "900000000000000.0"},
      {"real -0", S::Real(-0.0), kChar10, true, "0.0"},
      {"real 1/3", S::Real(1.0 / 3), kChar10, true, "0.333333333333333"},
      {"real -123.25", S::Real(-123.25), kChar10, true, "-123.25"},
  };
  for (const Case& c : cases) Check(c);

  // The explicit length 3 keeps the bytes after the NUL; built from the literal alone the string
  // would be just "a". For the same reason this case cannot sit in the table, where the expected
  // text is a C string.
  const std::string with_nul("a\0b", 3);
  Result<Value> v = ToValue(S::Blob(with_nul), kChar10);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->text(), with_nul);
}

TEST(StoredValueConversionTest, DecimalKeepsTheStoredValue) {
  // The column's places pad a real but never round: 0.1 becomes 0.10 under kDecimal2, while
  // 0.12345 keeps five places under kDecimal4. Text keeps the places it is written with, so
  // "12.50" stays 12.50. The 16-digit real shows that decimals do not go through the fifteen-digit
  // char form, which would end in .6 instead of .56.
  const Case cases[] = {
      {"integer", S::Integer(42), kDecimal2, true, "42"},
      {"negative integer", S::Integer(-7), kDecimal2, true, "-7"},
      {"real 0.1, at the column's places", S::Real(0.1), kDecimal2, true, "0.10"},
      {"real 1234.56", S::Real(1234.56), kDecimal2, true, "1234.56"},
      {"real of 16 digits", S::Real(12345678901234.56), kDecimal2, true, "12345678901234.56"},
      {"text with places", S::Text("12.50"), kDecimal2, true, "12.50"},
      {"text with spaces", S::Text(" 7 "), kDecimal2, true, "7"},
      {"text in exponent form", S::Text("1.5e3"), kDecimal2, true, "1500"},
      {"decimal(4) keeps four places", S::Text("0.1235"), kDecimal4, true, "0.1235"},
      {"decimal(4) from a real", S::Real(0.1235), kDecimal4, true, "0.1235"},
      {"decimal(4) from a real of more places, not rounded", S::Real(0.12345), kDecimal4, true, "0.12345"},
      {"more places than declared, not rounded", S::Text("0.12345"), kDecimal4, true, "0.12345"},
      {"text that is no number", S::Text("abc"), kDecimal2, false, "'abc' is not a decimal number"},
      {"empty text", S::Text(""), kDecimal2, false, "'' is not a decimal number"},
      {"blob", S::Blob("12"), kDecimal2, false, "blob of 2 bytes is not a decimal number"},
      {"real too large", S::Real(1e20), kDecimal2, false, "decimal number"},
      {"integer of 19 digits", S::Integer(1'000'000'000'000'000'000), kDecimal2, false,
       "'1000000000000000000' cannot be held exactly as a decimal number"},
  };
  for (const Case& c : cases) Check(c);

  // Looks behind the printed "0.10": the value is held as coefficient 10 with scale 2 (10 / 100),
  // not as 1 with scale 1.
  Result<Value> tenth = ToValue(S::Real(0.1), kDecimal2);
  ASSERT_TRUE(tenth.ok());
  EXPECT_EQ(tenth->decimal().coefficient(), 10);
  EXPECT_EQ(tenth->decimal().scale(), 2);
}

TEST(StoredValueConversionTest, DateTimeOnlyFromText) {
  // Digits past microseconds are cut, not rounded: .123456789 gives .123456, where rounding would
  // give .123457. A date without a time means midnight. Numbers are refused rather than taken as a
  // count of seconds or days, and a blob is refused even when its bytes spell a date.
  const Case cases[] = {
      {"seconds", S::Text("2024-01-05 10:20:30"), kDateTime, true, "2024-01-05 10:20:30"},
      {"nanoseconds", S::Text("2024-01-05T10:20:30.123456789"), kDateTime, true, "2024-01-05 10:20:30.123456"},
      {"leap day", S::Text("2024-02-29"), kDateTime, true, "2024-02-29 00:00:00"},
      {"no leap day", S::Text("2023-02-29"), kDateTime, false, "'2023-02-29' is not a date and time"},
      {"not a date", S::Text("soon"), kDateTime, false, "'soon' is not a date and time"},
      {"integer", S::Integer(1700000000), kDateTime, false, "1700000000 is not a date and time"},
      {"real", S::Real(2460000.5), kDateTime, false, "2460000.5 is not a date and time"},
      {"blob", S::Blob("2024-01-05"), kDateTime, false, "blob of 10 bytes is not a date and time"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(StoredValueConversionTest, IntegerOnlyWhenIntegralWithin32Bits) {
  // What counts is the value, not the spelling: "12.0" and "1.2e1" are both 12, while "12.5" is
  // refused rather than rounded. Each 32-bit limit is tested with its first neighbour outside.
  // Messages quote stored text but show numbers bare.
  const Case cases[] = {
      {"integer", S::Integer(42), kInteger, true, "42"},
      {"largest", S::Integer(2147483647), kInteger, true, "2147483647"},
      {"smallest", S::Integer(-2147483648LL), kInteger, true, "-2147483648"},
      {"integral real", S::Real(3.0), kInteger, true, "3"},
      {"negative integral real", S::Real(-2147483648.0), kInteger, true, "-2147483648"},
      {"text", S::Text("12"), kInteger, true, "12"},
      {"text with zero places", S::Text("12.0"), kInteger, true, "12"},
      {"text in exponent form", S::Text("1.2e1"), kInteger, true, "12"},
      {"text with spaces", S::Text(" -5 "), kInteger, true, "-5"},
      {"beyond 32 bits", S::Integer(2147483648LL), kInteger, false, "2147483648 is not a 32-bit integer"},
      {"below 32 bits", S::Integer(-2147483649LL), kInteger, false, "-2147483649 is not a 32-bit integer"},
      {"fractional real", S::Real(2.5), kInteger, false, "2.5 is not a 32-bit integer"},
      {"large real", S::Real(3e9), kInteger, false, "3000000000.0 is not a 32-bit integer"},
      {"infinite real", S::Real(std::numeric_limits<double>::infinity()), kInteger, false,
       "Inf is not a 32-bit integer"},
      {"fractional text", S::Text("12.5"), kInteger, false, "'12.5' is not a 32-bit integer"},
      {"large text", S::Text("3000000000"), kInteger, false, "'3000000000' is not a 32-bit integer"},
      {"text that is no number", S::Text("abc"), kInteger, false, "'abc' is not a 32-bit integer"},
      {"blob", S::Blob("1"), kInteger, false, "blob of 1 bytes is not a 32-bit integer"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(StoredValueConversionTest, FloatFromNumbersAndNumericText) {
  // "inf" and "0x10" are forms the C library's strtod would accept, so they pin down that only
  // decimal notation is read. "1e400" is well formed but too large, and gets a message of its own.
  const Case cases[] = {
      {"integer", S::Integer(1), kFloat, true, "1"},
      {"real", S::Real(0.5), kFloat, true, "0.5"},
      {"text", S::Text("1"), kFloat, true, "1"},
      {"text with plus sign", S::Text("+1"), kFloat, true, "1"},
      {"text in exponent form", S::Text("2.5e-1"), kFloat, true, "0.25"},
      {"text beyond a double", S::Text("1e400"), kFloat, false, "'1e400' is beyond the range of a float number"},
      {"text that is no number", S::Text("abc"), kFloat, false, "'abc' is not a float number"},
      {"infinity text", S::Text("inf"), kFloat, false, "'inf' is not a float number"},
      {"hexadecimal text", S::Text("0x10"), kFloat, false, "'0x10' is not a float number"},
      {"empty text", S::Text(""), kFloat, false, "'' is not a float number"},
      {"blob", S::Blob("1"), kFloat, false, "blob of 1 bytes is not a float number"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(StoredValueConversionTest, MessagesShowBytesSafely) {
  // The literal is split because a hex escape takes every hex digit that follows: "\xff9" would be
  // read as one escape, too large for a char.
  Result<Value> v = ToValue(S::Text("\x01\xff" "9"), kInteger);
  ASSERT_FALSE(v.ok());
  // Compares the whole message, so a raw byte left anywhere in it would fail; the printable 9
  // stays as it is.
  EXPECT_EQ(v.status().message(), "'\\x01\\xff9' is not a 32-bit integer");
}

// A char column shows a real the way the database itself turns it into text;
// this asks the linked database library for its own rendering.
TEST(StoredValueConversionTest, RealAsTextMatchesTheDatabase) {
  // Declared before db, so it is destroyed after the connection that uses a path inside it.
  TempDir dir;
  auto db = SqliteConnection::Open(dir.File("cast.sqlite").string(), {.create_if_missing = true});
  ASSERT_TRUE(db.ok()) << db.status().message();
  // The real is bound as a parameter, so the database gets the exact double instead of parsing a
  // decimal literal. One prepared statement serves every real below.
  Result<Statement*> cast = (*db)->Prepare("SELECT CAST(? AS TEXT)");
  ASSERT_TRUE(cast.ok()) << cast.status().message();

  const double reals[] = {1.0,    0.1,     1e20,     -1e20,   1.5e-5,   9e14,    1e15,   100.0,
                          -0.0,   0.0,     1.0 / 3,  1e-300,  2.5e-7,   1234.56, -123.0, 0.1 + 0.2,
                          1e100,  4.9e-324, 123456789012345678.0, 1.7976931348623157e308,
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double real : reals) {
    // Fresh for each real, so a query that delivered no row would leave it empty instead of
    // holding the previous real's text.
    std::string expected;
    StoredValue bound = S::Real(real);
    // The bytes are copied into expected inside the callback, while row still holds them.
    Status s = (*cast)->Query({&bound, 1}, [&expected](SharedRow row) { expected = std::string(row->at(0).bytes()); });
    ASSERT_TRUE(s.ok()) << s.message();
    Result<Value> v = ToValue(S::Real(real), kChar10);
    ASSERT_TRUE(v.ok()) << expected;
    EXPECT_EQ(v->text(), expected) << "the real " << expected;
  }
}

}  // namespace
}  // namespace ys007
