/*
 * Ties the engine's archive roles to the window's row-set controls through two constant tables.
 * ArchiveWindowRoles() hands both out as one object, which ArchiveWindowState::BindSteps passes on
 * together with the named row sets.
 */
#include "window/archive_window_roles.h"

#include <iterator>

namespace ys007 {
namespace {

constexpr RoleAssignment kPairs[] = {
    {PairRole::kBalances, {"dw_1", "dw_2"}},           // DYS002
    {PairRole::kNotes, {"dw_3", "dw_4"}},              // DYS005
    {PairRole::kVoucherHeaders, {"dw_5", "dw_6"}},     // DYS006
    {PairRole::kVoucherLines, {"dw_7", "dw_8"}},       // DYS007
    {PairRole::kVoucherLinks, {"dw_9", "dw_10"}},      // DYS012
    {PairRole::kInvoices, {"dw_11", "dw_12"}},         // DYS013
    {PairRole::kInvoiceReceipts, {"dw_13", "dw_14"}},  // DYS008
    {PairRole::kInvoiceLines, {"dw_15", "dw_16"}},     // DYS014
    {PairRole::kClaims, {"dw_17", "dw_18"}},           // DYS015
    {PairRole::kClaimReceipts, {"dw_19", "dw_20"}},    // DYS016
    {PairRole::kNoteUsage, {"dw_31", "dw_32"}},        // DYS021
};
// Compares counts only: a role added to the engine stops the build until it has a row here.
static_assert(std::size(kPairs) == kPairRoleCount, "every role has its controls");

// The text beside each pair differs by row: drq for the first, dczrq for the rest.
constexpr DatedPairAssignment kDatedPairs[] = {
    {{"dw_23", "dw_24"}, "drq"},    // DYS009
    {{"dw_25", "dw_26"}, "dczrq"},  // DYS017
    {{"dw_27", "dw_28"}, "dczrq"},  // DYS018
    {{"dw_29", "dw_30"}, "dczrq"},  // DYS020
};

constexpr ArchiveRoles kRoles = {kPairs, kDatedPairs};

}  // namespace

const ArchiveRoles& ArchiveWindowRoles() { return kRoles; }

}  // namespace ys007
