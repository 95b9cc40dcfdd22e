// The host's default accounting calendar.

#include <gtest/gtest.h>

#include "host/calendar_periods.h"

namespace ys007 {
namespace {

// Checks that a date or a date-time becomes an accounting period of a four-character year and a
// two-character month, and that a null of either kind gives a period with both parts null.
TEST(CalendarPeriodsTest, YearOfFourDigitsAndMonthOfTwo) {
  // Both parts are text padded with zeros, so year 987 must give "0987" and January "01".
  struct Case {
    Value date;
    const char* year;
    const char* month;
  } cases[] = {
      {Value::FromDate(*Date::FromYmd(2026, 1, 31)), "2026", "01"},
      {Value::FromDate(*Date::FromYmd(987, 12, 1)), "0987", "12"},
      {Value::FromDateTime(*DateTime::Parse("2025-11-30 23:59:59.999999")), "2025", "11"},
  };
  for (const Case& c : cases) {
    AccountingPeriod p = CalendarPeriodOf(c.date);
    EXPECT_EQ(p.year.text(), c.year) << c.date.DebugString();
    EXPECT_EQ(p.month.text(), c.month) << c.date.DebugString();
  }
}

TEST(CalendarPeriodsTest, NullDateGivesNullPeriod) {
  for (ValueKind kind : {ValueKind::kDate, ValueKind::kDateTime}) {
    AccountingPeriod p = CalendarPeriodOf(Value::Null(kind));
    EXPECT_TRUE(p.year.is_null());
    EXPECT_TRUE(p.month.is_null());
  }
}

}  // namespace
}  // namespace ys007
