// The note step: the company's settled notes (the pair kNotes, DYS005,
// lhxbs = 1) whose booked usage equals their amount move into the history
// table, each with exactly its usage rows (the pair kNoteUsage, DYS021).
//
// The usage of a note is the exact decimal sum of nfpje over its rows in
// dys021, read inside the run's transaction; a note without usage rows has
// used 0, and a note whose amount is null moves whatever its usage. The notes
// that stay are excluded through the row set's filter; the usage rows of the
// notes that remain after it are read note by note, each read keeping the
// earlier notes' rows pending for deletion, and are copied and marked before
// the notes themselves.
//
// The step does nothing when the run has failed before it. Saves, each by
// the run's SaveRule: the usage rows' pair (nothing is pending in it yet),
// then the notes' pair and the usage rows' pair again, each as one save
// (pair_move.h). A usage sum that cannot be had (the select was rejected, or
// a stored amount is no number) fails the step before anything is marked, as
// does any read or copy whose failure would let a row be deleted without its
// copy.
#pragma once

#include "engine/archive_controls.h"
#include "engine/save_rule.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

void RunNoteStep(ArchiveControls& controls, Transaction& sqlca, const Value& company, SaveRule& saves);

}  // namespace ys007
