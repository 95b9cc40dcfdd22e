// The procedure the invoice and detail-claim steps share (invoice_archiving.h,
// claim_archiving.h): the company's settled parents (invoices, claims) move
// into their history table, each with the rows of its dependant pairs that
// carry the company and the parent's key (its receipts, its lines).
//
//   1. bind and read: the parents for the company, their history whole; then
//      each dependant pair in turn, its live row set emptied (nothing an
//      earlier run left pending in it reaches the database), its history
//      read whole
//   2. copy every parent in front of its history
//   3. for each parent, in row order, while the step's outcome flag is true:
//      the rows of each dependant pair with the company and the parent's key
//      (dependant_rows.h: read with the earlier parents' deletions kept
//      pending, copied, marked); a parent whose key repeats one read already
//      is skipped when `once_per_key`
//   4. mark the parents for deletion
//   5. save, by one SaveRule, each pair as one save (pair_move.h): the
//      parents and their history, then each dependant pair
//
// The parents and the dependants are read in key order (RowSet::ReadInKeyOrder),
// so that the ids the history tables generate follow an order of the rows'
// own. Where no row needs the program, the whole procedure is carried out
// by statements in the database instead (parents_in_server.h), with the
// same result.
//
// Nothing is written before the saves. A read the database rejects fails the
// step before any save, so no parent is ever archived without its
// dependants. The reads of step 3 are announced to the row sets before the
// loop, so that a backend may make them in one exchange. The step neither
// commits nor rolls back and shows no message; a RuntimeError ends it.
#pragma once

#include <span>
#include <string_view>

#include "engine/archive_controls.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

struct ParentArchiving {
  PairRole parents;                      // read with the company
  std::string_view key_column;           // of the parents; with the company, the dependants' retrieval arguments
  std::span<const PairRole> dependants;  // read with (company, key), in this order
  // Several parents may share a key ('K1' and 'K1 ' are one key): its
  // dependants are read once, with the first of them, so that each dependant
  // is copied once and deleted once.
  bool once_per_key;
};

// Runs the procedure for `company` on `controls`; returns whether every save
// succeeded (the step's outcome flag).
[[nodiscard]] bool ArchiveParents(ArchiveControls& controls, Transaction& sqlca, const Value& company,
                                  const ParentArchiving& step);

}  // namespace ys007
