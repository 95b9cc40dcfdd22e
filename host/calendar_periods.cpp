/*
 * Turns a date or datetime value into the text pair of its calendar year and month.
 */
#include "host/calendar_periods.h"

#include <cstdio>

namespace ys007 {

AccountingPeriod CalendarPeriodOf(const Value& date) {
  if (date.is_null() || (date.kind() != ValueKind::kDate && date.kind() != ValueKind::kDateTime)) {
    return {Value::Null(ValueKind::kText), Value::Null(ValueKind::kText)};
  }
  Date d = date.kind() == ValueKind::kDate ? date.date() : date.date_time().date();
  char year[8], month[4];
  // Zero padding makes 5 March 2024 give "2024" and "03".
  std::snprintf(year, sizeof year, "%04d", d.year());
  std::snprintf(month, sizeof month, "%02d", d.month());
  return {Value::Text(year), Value::Text(month)};
}

}  // namespace ys007
