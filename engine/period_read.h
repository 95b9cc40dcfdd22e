// The period reads: the company's current accounting year and month from the
// host's ledger parameters, table dzz001 (one row per company), one statement
// each.
//
// A period that is stored but is no period ('', '25', '2025.0' from a REAL
// column, a month '13'; accounting_period.h) fails the read: every stored
// year would differ from a year that is none, and the run would move the
// current year's rows too.
#pragma once

#include "engine/accounting_period.h"
#include "platform/values/status.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

// The company's `cdqkjn`, which may be null, without trailing blanks. Fails
// with kNotFound when the company has no row in dzz001, kBadData when the
// value is no year (IsAccountingYear), or as the database rejected the read.
Result<Value> ReadCurrentYear(Transaction& sqlca, const Value& company);

// The company's `cdqkjy`, which may be null, as stored without trailing blanks
// ("05", or "5" when another tool wrote the month as a number). Fails as
// ReadCurrentYear does, kBadData when the value is no month.
Result<Value> ReadCurrentMonth(Transaction& sqlca, const Value& company);

}  // namespace ys007
