// The characters numbers are written with in the texts the values are read
// from: the database's numeric and date texts and the definition texts of the
// library container.
//
// Only ASCII counts, whatever the locale: a digit is '0' to '9', and the
// white space a number may stand between is what the database allows there
// (space, tab, newline, carriage return, form feed, vertical tab). Plain
// functions of their argument, usable from any thread.
#pragma once

#include <string_view>

namespace ys007 {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `text` without the white space before and after it.
constexpr std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace ys007
