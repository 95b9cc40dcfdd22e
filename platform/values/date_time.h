// Date and DateTime: calendar dates and points in time of the datetime columns.
//
// A Date is a real day of the Gregorian calendar between 0001-01-01 and
// 9999-12-31 (leap years included); a DateTime is such a day plus a time of
// day to the microsecond. Neither carries a time zone: the database stores
// local time as text and these values are read and written the same way.
// Every way to build one validates every field, so a value that exists is a
// real moment; both order chronologically. Small value types, free to copy.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "platform/values/status.h"

namespace ys007 {

class Date {
 public:
  // BadData unless year is 1..9999, month 1..12 and day within that month.
  static Result<Date> FromYmd(int year, int month, int day);
  // "YYYY-MM-DD" exactly; anything else is BadData.
  static Result<Date> Parse(std::string_view text);

  int year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }

  // "YYYY-MM-DD".
  std::string ToString() const;

  friend std::strong_ordering operator<=>(const Date&, const Date&) = default;
  friend bool operator==(const Date&, const Date&) = default;

 private:
  Date(int year, int month, int day) : year_(year), month_(month), day_(day) {}

  // In this order, so that the member-wise comparison is chronological.
  int year_;
  int month_;
  int day_;
};

class DateTime {
 public:
  // Reads the text forms the database's date functions accept:
  //   YYYY-MM-DD
  //   YYYY-MM-DD HH:MM
  //   YYYY-MM-DD HH:MM:SS
  //   YYYY-MM-DD HH:MM:SS.f...   one or more fraction digits; the first six
  //                              are the microseconds, later ones are dropped
  // with a single space or 'T' between date and time. Missing fields are 0.
  // Every field is checked (month, day within the month, hour < 24,
  // minute < 60, second < 60); anything else is BadData quoting the text.
  static Result<DateTime> Parse(std::string_view text);

  // BadData unless 0 <= hour < 24, 0 <= minute < 60, 0 <= second < 60 and
  // 0 <= microsecond < 1000000.
  static Result<DateTime> FromParts(Date date, int hour, int minute, int second, int microsecond);

  const Date& date() const { return date_; }
  // For tests: the time of day field by field.
  int hour() const { return hour_; }
  int minute() const { return minute_; }
  int second() const { return second_; }
  int microsecond() const { return microsecond_; }

  // "YYYY-MM-DD HH:MM:SS", with ".ffffff" behind it only when microsecond() != 0.
  std::string ToString() const;

  friend std::strong_ordering operator<=>(const DateTime&, const DateTime&) = default;
  friend bool operator==(const DateTime&, const DateTime&) = default;

 private:
  DateTime(Date date, int hour, int minute, int second, int microsecond)
      : date_(date), hour_(hour), minute_(minute), second_(second), microsecond_(microsecond) {}

  // In this order, so that the member-wise comparison is chronological.
  Date date_;
  int hour_;
  int minute_;
  int second_;
  int microsecond_;
};

}  // namespace ys007
