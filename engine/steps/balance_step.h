// The balance step: the company's rows of the balance table (the pair
// kBalances, DYS002) of every accounting year but the current one, earlier
// and later alike, move into its history table. A row whose year is null
// stays, since the database's comparison selects no such row.
#pragma once

#include "engine/archive_controls.h"
#include "engine/save_rule.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

void RunBalanceStep(ArchiveControls& controls, Transaction& sqlca, const Value& current_year, const Value& company,
                    SaveRule& saves);

}  // namespace ys007
