/*
 * Asks the host for a date's period and returns copies that later calls leave alone.
 */
#include "engine/period_of_date.h"

namespace ys007 {

AccountingPeriod PeriodOfDate(HostApplication& host, const Value& company, const Value& date) {
  host.f_kjrqssny(company, date);
  const HostGlobals& g = host.globals();
  return {g.gs_kjn, g.gs_kjy};
}

}  // namespace ys007
