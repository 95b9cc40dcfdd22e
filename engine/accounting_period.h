// What reads as an accounting period: the rule by which the run takes a
// company's current year and month from dzz001, and by which the pre-flight
// check judges them before a run.
//
// A char value's trailing blanks are no part of it ('2025 ' is 2025). Inline,
// so that the program, which does not link the engine, checks by the same rule.
#pragma once

#include <string>
#include <string_view>

#include "platform/values/message_text.h"

namespace ys007 {

inline std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Exactly four digits.
inline bool IsAccountingYear(std::string_view text) {
  text = WithoutTrailingBlanks(text);
  if (text.size() != 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// 1 to 12 in one or two digits ("5", "05").
inline bool IsAccountingMonth(std::string_view text) {
  text = WithoutTrailingBlanks(text);
  if (text.empty() || text.size() > 2) return false;
  int month = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    month = month * 10 + (c - '0');
  }
  return month >= 1 && month <= 12;
}

// The one line that says which company's period column holds what:
// "company '01': dzz001.cdqkjn holds '25', which is not a year of four digits".
// `column` is cdqkjn or cdqkjy.
inline std::string NoPeriodMessage(std::string_view company, std::string_view column, std::string_view stored) {
  return "company " + QuotedForMessage(company) + ": dzz001." + std::string(column) + " holds " +
         QuotedForMessage(stored) + ", which is not " +
         (column == "cdqkjn" ? "a year of four digits" : "a month from 1 to 12");
}

}  // namespace ys007
