#include "platform/values/date_time.h"

#include <chrono>
#include <cstdio>

#include "platform/values/message_text.h"
#include "platform/values/numeric_text.h"

namespace ys007 {
namespace {

// A day of the Gregorian calendar within the years a datetime column holds.
// The fields are checked against their ranges before the calendar types hold
// them: a month or day beyond 255 has no defined value there (GCC keeps its
// low byte, so day 285 of February 2024 would pass as the 29th).
bool IsCalendarDay(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                     std::chrono::day(static_cast<unsigned>(day)))
      .ok();
}

// The number written by text[first, first + count) when those are all digits, else -1.
int Digits(std::string_view text, std::size_t first, std::size_t count) {
  if (first + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Result<Date> Date::FromYmd(int year, int month, int day) {
  if (!IsCalendarDay(year, month, day)) {
    return Status::BadData("year " + std::to_string(year) + ", month " + std::to_string(month) + ", day " +
                           std::to_string(day) + " is not a date");
  }
  return Date(year, month, day);
}

Result<Date> Date::Parse(std::string_view text) {
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && year >= 0 && month >= 0 && day >= 0) {
    Result<Date> date = FromYmd(year, month, day);
    if (date.ok()) return date;
  }
  return Status::BadData(QuotedForMessage(text) + " is not a date (expected YYYY-MM-DD)");
}

std::string Date::ToString() const {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year_, month_, day_);
  return text;
}

Result<DateTime> DateTime::FromParts(Date date, int hour, int minute, int second, int microsecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 ||
      microsecond > 999'999) {
    return Status::BadData(std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) +
                           "." + std::to_string(microsecond) + " is not a time of day");
  }
  return DateTime(date, hour, minute, second, microsecond);
}

Result<DateTime> DateTime::Parse(std::string_view text) {
  const auto rejected = [text] {
    return Status::BadData(QuotedForMessage(text) + " is not a date and time (expected YYYY-MM-DD[ HH:MM[:SS[.fraction]]])");
  };
  Result<Date> date = Date::Parse(text.substr(0, 10));
  if (!date.ok()) return rejected();
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  if (text.size() > 10) {
    // Offsets below count from the start of the text: "YYYY-MM-DD HH:MM:SS.fff".
    if (text[10] != ' ' && text[10] != 'T') return rejected();
    hour = Digits(text, 11, 2);
    minute = Digits(text, 14, 2);
    if (hour < 0 || minute < 0 || text[13] != ':') return rejected();
    if (text.size() > 16) {
      second = Digits(text, 17, 2);
      if (text[16] != ':' || second < 0) return rejected();
      if (text.size() > 19) {
        if (text[19] != '.' || text.size() == 20) return rejected();
        int place_value = 100'000;
        for (std::size_t i = 20; i < text.size(); ++i) {
          if (!IsDigit(text[i])) return rejected();
          microsecond += (text[i] - '0') * place_value;  // digits past the sixth add 0
          place_value /= 10;
        }
      }
    }
  }
  Result<DateTime> parsed = FromParts(*date, hour, minute, second, microsecond);
  if (!parsed.ok()) return rejected();
  return parsed;
}

std::string DateTime::ToString() const {
  char text[64];
  if (microsecond_ == 0) {
    std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", date_.ToString().c_str(), hour_, minute_, second_);
  } else {
    std::snprintf(text, sizeof text, "%s %02d:%02d:%02d.%06d", date_.ToString().c_str(), hour_, minute_, second_,
                  microsecond_);
  }
  return text;
}

}  // namespace ys007
