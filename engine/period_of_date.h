// PeriodOfDate: the accounting period into which a date falls for a company,
// as the host's f_kjrqssny computes it, returned as a value.
//
// The host contract hands that period back through the globals gs_kjn and
// gs_kjy (platform/runtime/host_application.h). This is the one place the
// engine calls f_kjrqssny and reads them, right after the call, so that the
// steps can pass the period on as a value. The globals keep what the call
// left in them, as the contract has it.
#pragma once

#include "platform/runtime/host_application.h"
#include "platform/values/value.h"

namespace ys007 {

struct AccountingPeriod {
  Value year;   // gs_kjn after the call; may be null
  Value month;  // gs_kjy after the call; may be null
};

// `date` may be null; the host decides what period, if any, that has.
AccountingPeriod PeriodOfDate(HostApplication& host, const Value& company, const Value& date);

}  // namespace ys007
