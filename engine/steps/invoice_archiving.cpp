#include "engine/steps/invoice_archiving.h"

#include "engine/steps/parent_archiving.h"

namespace ys007 {
namespace {

constexpr ControlPair kInvoiceDependants[] = {
    {13, 14},  // DYS008, the receipts of one invoice at a time
    {15, 16},  // DYS014, the lines of one invoice at a time
};
// DYS013, the settled invoices; an invoice number names one invoice of a company.
constexpr ParentArchiving kInvoices = {{11, 12}, "cfph", kInvoiceDependants, false};

}  // namespace

void wf_ys007_013(ArchiveControls& controls, Transaction& sqlca, const Value& company) {
  controls.ib_cg = ArchiveParents(controls, sqlca, company, kInvoices);
}

}  // namespace ys007
