// Decimal: an exact decimal number, as the decimal(s) columns hold it.
//
// The value is coefficient × 10^-scale with |coefficient| < 10^18 (at most 18
// digits) and scale 0..18. Binary floating point never enters the arithmetic:
// amounts that are compared or added stay exact, and "12.50" keeps its two
// places. Numerically equal values with different scales compare equal
// (12.5 == 12.50); ToString keeps the scale a value was made with.
//
// Whatever cannot be held exactly (too many digits, too many places) is
// refused with Status::BadData rather than rounded. A Decimal is a small
// value type: copy it freely, from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/values/status.h"

namespace ys007 {

class Decimal {
 public:
  static constexpr std::int64_t kMaxCoefficient = 999'999'999'999'999'999;  // 18 digits
  static constexpr int kMaxScale = 18;

  // Zero, with no places.
  Decimal() = default;

  // Reads decimal text: optional ASCII white space around it, an optional sign,
  // digits with an optional point (at least one digit), an optional exponent
  // (e or E, optional sign, digits). This is the numeric text the database
  // stores and the 15-digit form it renders reals in ("1e+20", "1.5e-05").
  // The written places are kept ("12.50" has scale 2, "1e-3" scale 3, "1.5e3"
  // is 1500 with scale 0); trailing zeros are dropped only where that makes a
  // value fit. BadData for any other text and for a value that cannot be held.
  static Result<Decimal> Parse(std::string_view text);

  // The shortest decimal that reads back as the same double, given at least
  // `scale` places (0..18) by zeros behind it as far as 18 digits allow: a
  // real holds no decimal places of its own, and this is the number it was
  // written as. Binary noise goes (0.1, stored as 0.1000000000000000055...,
  // is 0.10 at two places; 99999999999999.99, stored as
  // 99999999999999.984375, is 99999999999999.98), real digits stay: 0.001 at
  // two places is 0.001, with three, for the caller to refuse where the
  // column keeps two (WithScale). BadData for NaN, infinities and values that
  // cannot be held (1e20; 1e-30, which needs 30 places).
  static Result<Decimal> FromDouble(double value, int scale);

  // Scale 0. BadData beyond 18 digits.
  static Result<Decimal> FromInteger(std::int64_t value);

  std::int64_t coefficient() const { return coefficient_; }
  int scale() const { return scale_; }

  // Plain notation with exactly scale() places: "12.50", "-0.05", "0".
  std::string ToString() const;

  // The same number with exactly `scale` places (0..18): zeros are added
  // behind the point or dropped from its end. BadData when a place that is not
  // zero would be dropped or the number would need more than 18 digits, since
  // either would change it.
  Result<Decimal> WithScale(int scale) const;

  // The nearest double.
  double ToDouble() const;

  // The exact sum, with the larger of the two scales; BadData when it does not fit.
  Result<Decimal> Add(const Decimal& other) const;

  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

 private:
  Decimal(std::int64_t coefficient, int scale) : coefficient_(coefficient), scale_(scale) {}

  std::int64_t coefficient_ = 0;
  int scale_ = 0;
};

}  // namespace ys007
