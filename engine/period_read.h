// The period reads: the company's current accounting year and month from the
// host's ledger parameters, table dzz001 (one row per company), one statement
// each.
#pragma once

#include "platform/status.h"
#include "platform/transaction.h"
#include "platform/value.h"

namespace ys007 {

// The company's `cdqkjn`, which may be null. Fails when the company has no row
// in dzz001 or the database rejects the read: without a current year every
// stored year would differ from it, and the run would move the current year's
// rows too.
Result<Value> ReadCurrentYear(Transaction& sqlca, const Value& company);

// The company's `cdqkjy`, which may be null, as stored ("05", or "5" when
// another tool wrote the month as a number). Fails as ReadCurrentYear does.
Result<Value> ReadCurrentMonth(Transaction& sqlca, const Value& company);

}  // namespace ys007
