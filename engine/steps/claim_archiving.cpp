#include "engine/steps/claim_archiving.h"

#include "engine/steps/parent_archiving.h"

namespace ys007 {
namespace {

constexpr PairRole kClaimDependants[] = {
    PairRole::kClaimReceipts,  // DYS016, the receipts of one detail code at a time
};
// DYS015, the settled claims, several of which may share a detail code.
constexpr ParentArchiving kClaims = {PairRole::kClaims, "cmxdm", kClaimDependants, true};

}  // namespace

void wf_ys007_015(ArchiveControls& controls, Transaction& sqlca, const Value& company) {
  controls.ib_cg = ArchiveParents(controls, sqlca, company, kClaims);
}

}  // namespace ys007
