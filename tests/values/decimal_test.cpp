/*
 * Checks Decimal, a signed integer coefficient with a count of decimal places, mostly through
 * tables of cases run in a loop. They cover reading text, conversion from and to doubles,
 * conversion from integers, addition, change of scale and comparison. The limits running through
 * them are 18 digits and 18 places: a number that cannot be held within them must be refused with
 * kBadData, not rounded or wrapped.
 */
#include "platform/values/decimal.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace ys007 {
namespace {

// One more than this needs 19 digits but still fits in 64 bits, so the tests can step over the
// limit without overflowing the integer itself.
constexpr std::int64_t kMax = Decimal::kMaxCoefficient;

// For operands that must be valid. It returns a value, so it cannot use ASSERT_TRUE; bad text
// records a failure and the test goes on with a default Decimal, which is zero.
Decimal D(const char* text) {
  Result<Decimal> d = Decimal::Parse(text);
  EXPECT_TRUE(d.ok()) << text << ": " << d.status().message();
  return d.ok() ? *d : Decimal();
}

TEST(DecimalTest, ParseKeepsTheWrittenScale) {
  struct Case {
    const char* text;
    std::int64_t coefficient;
    int scale;
    const char* plain;
  };
  // The value is coefficient / 10^scale. An exponent moves the scale: "1.5e-05" is 15 with 1 + 5 =
  // 6 places. Where the scale would fall below zero, zeros go into the coefficient instead:
  // "1.5e3" becomes 1500 with scale 0.
  const Case cases[] = {
      {"0", 0, 0, "0"},
      {"12.50", 1250, 2, "12.50"},
      {"-0.05", -5, 2, "-0.05"},
      {"+7", 7, 0, "7"},
      {"  42\t", 42, 0, "42"},
      {"00012.3400", 123400, 4, "12.3400"},
      {"1.", 1, 0, "1"},
      {".5", 5, 1, "0.5"},
      {"-0", 0, 0, "0"},
      {"0.000", 0, 3, "0.000"},
      {"1.5e3", 1500, 0, "1500"},
      {"1e-3", 1, 3, "0.001"},
      {"1E+2", 100, 0, "100"},
      {"1.5e-05", 15, 6, "0.000015"},
      {"1.23456789012346e+17", 123456789012346000, 0, "123456789012346000"},
      {"999999999999999999", kMax, 0, "999999999999999999"},
      {"-999999999999999999", -kMax, 0, "-999999999999999999"},
      {"0.000000000000000001", 1, 18, "0.000000000000000001"},
      {"1234567890.12345678", 123456789012345678, 8, "1234567890.12345678"},
      // Trailing zeros give way only as far as needed to fit.
      {"1.50000000000000000000", 150000000000000000, 17, "1.50000000000000000"},
      {"1000000000000000000000e-4", 100000000000000000, 0, "100000000000000000"},
      {"0.0000000000000000000000", 0, 18, "0.000000000000000000"},
      {"0e-30", 0, 18, "0.000000000000000000"},
      {"0e30", 0, 0, "0"},
  };
  for (const Case& c : cases) {
    Result<Decimal> d = Decimal::Parse(c.text);
    // ASSERT ends the test at the first text that is refused, because the lines below dereference
    // the result.
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.status().message();
    EXPECT_EQ(d->coefficient(), c.coefficient) << c.text;
    EXPECT_EQ(d->scale(), c.scale) << c.text;
    EXPECT_EQ(d->ToString(), c.plain) << c.text;
  }
}

TEST(DecimalTest, ParseRejectsWhatIsNotAnExactDecimal) {
  // Malformed text comes first, then well-formed numbers that do not fit. The exponents of the
  // last two are too large for a 32-bit integer and must be refused like the rest.
  const char* const rejects[] = {
      "", "   ", "abc", "1.2.3", "--1", "+-1", ".", "-.", "inf", "nan", "0x10", "1e", "1e+", "e5", "1 2",
      "12a", "1,5", "1e5.5",
      "1e18",                   // 19 digits
      "1234567890123456789",    // 19 significant digits
      "0.0000000000000000001",  // 19 places
      "12e-20",                 // 20 places, no zero to give up
      "1.00000000000000000001", "1e999999999999", "1e-999999999999",
  };
  for (const char* text : rejects) {
    Result<Decimal> d = Decimal::Parse(text);
    ASSERT_FALSE(d.ok()) << "'" << text << "' was read as " << d->ToString();
    EXPECT_EQ(d.status().code(), Status::Code::kBadData) << text;
  }
  EXPECT_EQ(Decimal::Parse("abc").status().message(), "'abc' is not a decimal number");
}

// A real rounded to its column's places lost digits it was written with
// (0.001 came out as 0.00, 1.005 as 1.00), and one read through 15
// significant digits came out changed (99999999999999.99 as
// 100000000000000.00): a real is the shortest decimal that gives it back.
TEST(DecimalTest, FromDoubleIsTheShortestDecimalThatGivesTheDoubleBack) {
  struct Case {
    const char* name;
    double value;
    int scale;
    const char* plain;  // nullptr: rejected
  };
  // The scale asked for is a minimum: 0.1 at 2 places is padded to 0.10, while 0.001 keeps its
  // third. Padding stops at 18 digits, so 1e16, with 17 digits, gets one zero and 1e17 none. Near
  // 10^14 doubles lie 1/64 apart, so 99999999999999.99 is stored as 99999999999999.984375, and .98
  // is the closest two-place decimal that gives it back. A large whole double keeps its exact
  // integer value: 999999999999999872, though 999999999999999900 would also read back as it.
  const Case cases[] = {
      {"a tenth, at the places asked for", 0.1, 2, "0.10"},
      {"a tenth, no places asked for", 0.1, 0, "0.1"},
      {"a tenth at 18 places, without its binary noise", 0.1, 18, "0.100000000000000000"},
      {"an amount", 1234.56, 2, "1234.56"},
      {"whole", 100.0, 2, "100.00"},
      {"negative", -2.5, 2, "-2.50"},
      {"negative zero", -0.0, 2, "0.00"},
      {"a thousandth keeps its third place", 0.001, 2, "0.001"},
      {"1.005, stored below the half", 1.005, 2, "1.005"},
      {"2.675, stored below the half", 2.675, 2, "2.675"},
      {"an exact eighth", 0.125, 2, "0.125"},
      {"a negative exact eighth", -0.125, 2, "-0.125"},
      {"a half, no places asked for", 2.5, 0, "2.5"},
      {"5e-5", 5e-5, 4, "0.00005"},
      {"a sum with a binary error keeps it", 0.1 + 0.2, 2, "0.30000000000000004"},
      {"a third", 1.0 / 3, 2, "0.3333333333333333"},
      {"a large amount", 12345678901234.56, 2, "12345678901234.56"},
      {"a large amount half a cent short", 12345678901234.50, 2, "12345678901234.50"},
      {"the largest of 14 whole digits", 99999999999999.99, 2, "99999999999999.98"},
      {"beyond the doubles' integers", 9007199254740993.0, 2, "9007199254740992.00"},
      {"zeros behind the point give way", 1e17, 2, "100000000000000000"},
      {"one zero behind the point fits", 1e16, 2, "10000000000000000.0"},
      {"18 digits", 123456789012345678.0, 2, "123456789012345680"},
      {"the largest double below 10^18, whole as it is", 999999999999999872.0, 0, "999999999999999872"},
      {"places behind 15 whole digits", 999999999999999.9, 4, "999999999999999.900"},
      {"30 places", 1e-30, 2, nullptr},
      {"the smallest double", 5e-324, 18, nullptr},
      {"10^18", 1e18, 0, nullptr},
      {"1e20", 1e20, 2, nullptr},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 2, nullptr},
      {"infinity", std::numeric_limits<double>::infinity(), 2, nullptr},
      {"negative infinity", -std::numeric_limits<double>::infinity(), 2, nullptr},
  };
  for (const Case& c : cases) {
    Result<Decimal> d = Decimal::FromDouble(c.value, c.scale);
    if (c.plain == nullptr) {
      ASSERT_FALSE(d.ok()) << c.name << " was read as " << d->ToString();
      EXPECT_EQ(d.status().code(), Status::Code::kBadData) << c.name;
    } else {
      ASSERT_TRUE(d.ok()) << c.name << ": " << d.status().message();
      EXPECT_EQ(d->ToString(), c.plain) << c.name;
    }
  }
  // The message shows the double in its short exponent form, not as the digits that did not fit.
  EXPECT_EQ(Decimal::FromDouble(1e20, 2).status().message(),
            "'1e+20' cannot be held exactly as a decimal number (at most 18 digits and 18 places)");
}

TEST(DecimalTest, FromIntegerHoldsEighteenDigits) {
  EXPECT_EQ(Decimal::FromInteger(kMax)->ToString(), "999999999999999999");
  EXPECT_EQ(Decimal::FromInteger(-kMax)->ToString(), "-999999999999999999");
  EXPECT_EQ(Decimal::FromInteger(kMax + 1).status().code(), Status::Code::kBadData);
  EXPECT_EQ(Decimal::FromInteger(-kMax - 1).status().code(), Status::Code::kBadData);
  // The smallest 64-bit integer has no positive counterpart, so a range check that negated its
  // argument first would overflow here.
  EXPECT_EQ(Decimal::FromInteger(std::numeric_limits<std::int64_t>::min()).status().code(),
            Status::Code::kBadData);
}

TEST(DecimalTest, AddIsExactAndRefusesOverflow) {
  struct Case {
    const char* a;
    const char* b;
    const char* sum;  // nullptr: does not fit
  };
  // The sum takes the larger scale of the two: 12.5 + 0.25 is 1250 + 25 = 1275 at 2 places. Zeros
  // are not trimmed, so 1 + -1.00 gives 0.00.
  const Case cases[] = {
      {"12.5", "0.25", "12.75"},
      {"1", "-1.00", "0.00"},
      {"0.1", "0.2", "0.3"},
      {"-0.05", "0.01", "-0.04"},
      {"999999999999999998", "1", "999999999999999999"},
      {"999999999999999999", "1", nullptr},
      {"-999999999999999999", "-1", nullptr},
      // Aligning the first to one place already needs 19 digits.
      {"999999999999999999", "0.1", nullptr},
  };
  for (const Case& c : cases) {
    Result<Decimal> sum = D(c.a).Add(D(c.b));
    if (c.sum == nullptr) {
      ASSERT_FALSE(sum.ok()) << c.a << " + " << c.b << " gave " << sum->ToString();
      EXPECT_EQ(sum.status().code(), Status::Code::kBadData);
    } else {
      ASSERT_TRUE(sum.ok()) << c.a << " + " << c.b << ": " << sum.status().message();
      EXPECT_EQ(sum->ToString(), c.sum) << c.a << " + " << c.b;
    }
  }
}

TEST(DecimalTest, WithScaleAddsOrDropsOnlyZeros) {
  struct Case {
    const char* value;
    int scale;
    const char* result;  // nullptr: the number would change
  };
  // More places cost digits: 16 nines with two places make exactly 18 and fit, 17 nines would need
  // 19. Fewer places are allowed only while the dropped digits are zeros, as in 12.500 to 12.50.
  const Case cases[] = {
      {"1234.5", 2, "1234.50"},
      {"1234", 2, "1234.00"},
      {"-0.5", 2, "-0.50"},
      {"12.500", 2, "12.50"},
      {"0.000", 0, "0"},
      {"12.505", 2, nullptr},
      {"0.001", 2, nullptr},
      {"99999999999999999", 2, nullptr},  // 19 digits with two places
      {"9999999999999999", 2, "9999999999999999.00"},
  };
  for (const Case& c : cases) {
    Result<Decimal> scaled = D(c.value).WithScale(c.scale);
    if (c.result == nullptr) {
      ASSERT_FALSE(scaled.ok()) << c.value << " gave " << scaled->ToString();
      EXPECT_EQ(scaled.status().code(), Status::Code::kBadData) << c.value;
    } else {
      ASSERT_TRUE(scaled.ok()) << c.value << ": " << scaled.status().message();
      EXPECT_EQ(scaled->ToString(), c.result) << c.value;
      // Equality ignores scale, so this holds only if the rescaling left the number itself
      // unchanged.
      EXPECT_EQ(*scaled, D(c.value)) << c.value;
    }
  }
}

TEST(DecimalTest, ComparesByValueAcrossScales) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  };
  const Case cases[] = {
      {"12.5", "12.50", std::strong_ordering::equal},
      {"0", "-0.000", std::strong_ordering::equal},
      {"0.1", "0.09", std::strong_ordering::greater},
      {"-0.05", "0", std::strong_ordering::less},
      {"-1.5", "-1.49", std::strong_ordering::less},
      // Aligning these to 18 places needs 36 digits; a 64-bit alignment would wrap.
      {"999999999999999999", "0.000000000000000001", std::strong_ordering::greater},
      {"-999999999999999999", "0.000000000000000001", std::strong_ordering::less},
      {"0.999999999999999999", "1", std::strong_ordering::less},
  };
  for (const Case& c : cases) {
    const Decimal a = D(c.a);
    const Decimal b = D(c.b);
    EXPECT_TRUE((a <=> b) == c.expected) << c.a << " <=> " << c.b;
    // Comparing 0 with an ordering reverses it, less becoming greater, so this checks that
    // swapping the operands gives the opposite answer.
    EXPECT_TRUE((b <=> a) == (0 <=> (a <=> b))) << c.b << " <=> " << c.a;
    // Equality is checked apart from the ordering: 12.5 and 12.50 have different coefficients and
    // scales, so comparing members would call them unequal.
    EXPECT_EQ(a == b, c.expected == std::strong_ordering::equal) << c.a << " == " << c.b;
  }
}

// EXPECT_EQ compares doubles exactly, with no tolerance, so a result one step off the nearest
// double fails. 123456789012345678 lies beyond 2^53, where not every integer has a double, so its
// conversion has to round.
TEST(DecimalTest, ToDoubleIsTheNearestDouble) {
  EXPECT_EQ(D("0.1").ToDouble(), 0.1);
  EXPECT_EQ(D("-12.50").ToDouble(), -12.5);
  EXPECT_EQ(D("0.000000000000000001").ToDouble(), 1e-18);
  EXPECT_EQ(D("1234.56").ToDouble(), 1234.56);
  EXPECT_EQ(D("123456789012345678").ToDouble(), 123456789012345678.0);
  EXPECT_EQ(Decimal().ToDouble(), 0.0);
}

}  // namespace
}  // namespace ys007
