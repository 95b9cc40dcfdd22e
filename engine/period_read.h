// The period read: the company's current accounting year from the host's
// ledger parameters, table dzz001 (one row per company).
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

}  // namespace ys007
