// The host's default accounting calendar: every accounting period is a
// calendar month. The year is written with four digits and the month with two
// ("01" to "12"), so that periods compare as text in their natural order.
#pragma once

#include "platform/values/value.h"

namespace ys007 {

struct AccountingPeriod {
  Value year;   // text, null for a null date
  Value month;  // text, null for a null date
};

// `date` is a date, a datetime or a null of either.
AccountingPeriod CalendarPeriodOf(const Value& date);

}  // namespace ys007
