/*
 * Converts column types between their text form and ColumnType. Parse tries the fixed words first,
 * then the two forms with a number, and range-checks that number itself; ToString writes text that
 * Parse reads back for any type Parse returned.
 */
#include "platform/values/column_type.h"

#include <charconv>

namespace ys007 {
namespace {

// Reads "name(<digits>)" and returns the number, or -1 when `text` has another shape.
int ParenthesisedNumber(std::string_view text, std::string_view name) {
  // The 3 stands for both parentheses and at least one character between them, so "char()" is
  // refused here.
  if (text.size() < name.size() + 3 || text.substr(0, name.size()) != name ||
      text[name.size()] != '(' || text.back() != ')') {
    return -1;
  }
  std::string_view digits = text.substr(name.size() + 1, text.size() - name.size() - 2);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops quietly at the first non-digit, so the end check is what refuses "char(12x)".
  if (error != std::errc() || end != digits.data() + digits.size()) return -1;
  return value;
}

}  // namespace

Result<ColumnType> ColumnType::Parse(std::string_view text) {
  if (text == "datetime") return DateTime();
  if (text == "integer") return Integer();
  if (text == "float") return Float();
  // The -1 for another shape lies outside both ranges, so it falls through to the error; 0 could
  // not serve, as decimal(0) is valid.
  if (int n = ParenthesisedNumber(text, "char"); n >= 1 && n <= 8000) return Char(n);
  if (int s = ParenthesisedNumber(text, "decimal"); s >= 0 && s <= 18) return Decimal(s);
  return Status::InvalidArgument("unknown column type '" + std::string(text) +
                                 "' (expected char(n), decimal(s), datetime, integer or float)");
}

std::string ColumnType::ToString() const {
  switch (kind_) {
    case Kind::kChar: return "char(" + std::to_string(parameter_) + ")";
    case Kind::kDecimal: return "decimal(" + std::to_string(parameter_) + ")";
    case Kind::kDateTime: return "datetime";
    case Kind::kInteger: return "integer";
    case Kind::kFloat: return "float";
  }
  return "?";
}

}  // namespace ys007
