// The roles the archive's table pairs play in its steps, and the form in
// which a window says which of its row-set controls plays each.
//
// The steps know a pair by its role; the window that runs them knows its
// controls (window/archive_window_roles.h) and is the one place where a
// control's name meets a role. Each pair is a live table and its history
// table, played by two row-set controls.
//
//   role              the pair's rows                       step
//   kBalances         the balances                          balance_step.h
//   kNotes            the settled notes                     note_step.h
//   kNoteUsage        the notes' usage rows                 note_step.h
//   kVoucherHeaders   voucher headers                       voucher_archiving.h
//   kVoucherLines     voucher lines                         voucher_archiving.h
//   kVoucherLinks     links of a voucher to its documents   voucher_archiving.h
//   kInvoices         the settled invoices (parents)        invoice_archiving.h
//   kInvoiceReceipts  their receipts (dependants)           invoice_archiving.h
//   kInvoiceLines     their lines (dependants)              invoice_archiving.h
//   kClaims           the settled detail claims (parents)   claim_archiving.h
//   kClaimReceipts    their receipts (dependants)           claim_archiving.h
//
// Besides these, the dated pairs: as many as the window names, each with the
// date column of its live rows, moved by the date cut-off transfer
// (date_cutoff_transfer.h) in the order the window gives them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace ys007 {

enum class PairRole {
  kBalances,
  kNotes,
  kNoteUsage,
  kVoucherHeaders,
  kVoucherLines,
  kVoucherLinks,
  kInvoices,
  kInvoiceReceipts,
  kInvoiceLines,
  kClaims,
  kClaimReceipts,
};
inline constexpr std::size_t kPairRoleCount = 11;

// The row-set controls, by name, that hold a pair's live and history tables.
struct PairControlNames {
  std::string_view live;
  std::string_view history;
};

struct RoleAssignment {
  PairRole role;
  PairControlNames controls;
};

struct DatedPairAssignment {
  PairControlNames controls;
  std::string_view date_column;  // a datetime column of the live rows
};

// A window's assignment of its controls: every role once, and the dated
// pairs in the order the run moves them.
struct ArchiveRoles {
  std::span<const RoleAssignment> pairs;
  std::span<const DatedPairAssignment> dated;
};

}  // namespace ys007
