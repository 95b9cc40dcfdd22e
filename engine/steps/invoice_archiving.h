// The invoice step `wf_ys007_013`, a function of the archive window.
//
// For `company`, the window's gs_yhssgsh, every settled invoice of DYS013
// (the pair kInvoices, LHXBS = 1, whatever its dates) moves into DYS013LS,
// and with it the rows that carry its company and invoice number: its
// receipts from DYS008 into DYS008ls (kInvoiceReceipts) and its lines from
// DYS014 into DYS014ls (kInvoiceLines). Open invoices and their rows stay,
// and so does every row of other companies.
//
// The procedure is the one the detail-claim step shares (parent_archiving.h):
// the dependants are read one invoice at a time; the deletions of earlier
// invoices stay pending in their row sets until the saves. Nothing is written
// before the six saves, made pair by pair (invoices, receipts, lines) while
// the step's own outcome flag is true: the live deletions before the
// insertion of their copies. A read the database rejects fails the step
// before any save, so no invoice is ever archived without its receipts and
// lines.
//
// What the copies carry follows the history definitions' update settings:
// DYS013LS gets every column of the invoice, its second customer code CKHDM2
// too, and a DYS008ls row gets its id from the history table.
//
// The step neither commits nor rolls back and shows no message; at its end it
// sets ib_cg to its outcome for the run. A RuntimeError ends it before that.
#pragma once

#include "engine/archive_controls.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

void wf_ys007_013(ArchiveControls& controls, Transaction& sqlca, const Value& company);

}  // namespace ys007
