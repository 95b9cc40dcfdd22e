// The note step: the company's settled notes (dw_3, lhxbs = 1) whose booked
// usage equals their amount move into the history table (dw_4), each with
// exactly its usage rows (dw_31 into dw_32).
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
// the run's SaveRule: dw_31, dw_32 (nothing is pending in them yet), then
// the pairs dw_3/dw_4 and dw_31/dw_32 (pair_move.h). A usage sum that cannot be had (the select was
// rejected, or a stored amount is no number) fails the step before anything
// is marked, as does any read or copy whose failure would let a row be
// deleted without its copy.
#pragma once

#include "engine/archive_controls.h"
#include "engine/save_rule.h"
#include "platform/data/transaction.h"
#include "platform/values/value.h"

namespace ys007 {

void RunNoteStep(ArchiveControls& controls, Transaction& sqlca, const Value& company, SaveRule& saves);

}  // namespace ys007
