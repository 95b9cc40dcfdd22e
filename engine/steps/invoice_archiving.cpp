#include "engine/steps/invoice_archiving.h"

#include "engine/steps/parent_archiving.h"

namespace ys007 {
namespace {

constexpr PairRole kInvoiceDependants[] = {
    PairRole::kInvoiceReceipts,  // DYS008, the receipts of one invoice at a time
    PairRole::kInvoiceLines,     // DYS014, the lines of one invoice at a time
};
// DYS013, the settled invoices; an invoice number names one invoice of a company.
constexpr ParentArchiving kInvoices = {PairRole::kInvoices, "cfph", kInvoiceDependants, false};

}  // namespace

void wf_ys007_013(ArchiveControls& controls, Transaction& sqlca, const Value& company) {
  controls.ib_cg = ArchiveParents(controls, sqlca, company, kInvoices);
}

}  // namespace ys007
