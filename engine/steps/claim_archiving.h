// The detail-claim step `wf_ys007_015`, a function of the archive window.
//
// For `company`, the window's gs_yhssgsh, every settled claim of DYS015
// (the pair kClaims, NHXBS = 1, whatever its dates) moves into DYS015ls, and
// with it every receipt of DYS016 (kClaimReceipts) booked under the company
// and the claim's detail code into DYS016ls, whichever claim of that code it
// was booked for. Open claims stay, and so does every row of other companies.
//
// Several settled claims may share a detail code; its receipts are read once,
// with the first of them, so that each receipt is copied once and deleted
// once. Otherwise the procedure is the one it shares with the invoice step
// (parent_archiving.h): the receipts are read one detail code at a time with
// earlier deletions kept pending, a rejected read fails the step before any
// save, and the four saves, claims then receipts, each live then history,
// are made while the step's outcome flag is true. A DYS016ls row gets its id
// from the history table. ib_cg holds the outcome at the end.
#pragma once

#include "engine/archive_controls.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

void wf_ys007_015(ArchiveControls& controls, Transaction& sqlca, const Value& company);

}  // namespace ys007
