// ColumnType: the declared type of a row-set column.
//
//   text form     kind       parameter
//   char(n)       kChar      n, the most bytes the text may hold (1..8000)
//   decimal(s)    kDecimal   s, digits after the point (0..18)
//   datetime      kDateTime  -
//   integer       kInteger   -  (32-bit signed)
//   float         kFloat     -  (64-bit; every such column is a flag)
#pragma once

#include <string>
#include <string_view>

#include "platform/values/status.h"

namespace ys007 {

class ColumnType {
 public:
  enum class Kind { kChar, kDecimal, kDateTime, kInteger, kFloat };

  static ColumnType Char(int length) { return {Kind::kChar, length}; }
  static ColumnType Decimal(int scale) { return {Kind::kDecimal, scale}; }
  static ColumnType DateTime() { return {Kind::kDateTime, 0}; }
  static ColumnType Integer() { return {Kind::kInteger, 0}; }
  static ColumnType Float() { return {Kind::kFloat, 0}; }

  // Parses the text form above; anything else is kInvalidArgument.
  static Result<ColumnType> Parse(std::string_view text);

  Kind kind() const { return kind_; }
  int length() const { return parameter_; }  // kChar only
  int scale() const { return parameter_; }    // kDecimal only
  std::string ToString() const;

  friend bool operator==(const ColumnType&, const ColumnType&) = default;

 private:
  ColumnType(Kind kind, int parameter) : kind_(kind), parameter_(parameter) {}

  Kind kind_;
  int parameter_;
};

}  // namespace ys007
