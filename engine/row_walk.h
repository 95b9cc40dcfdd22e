// The row walk of the archiving functions that move rows by a date.
//
// Every row of the live row set is examined once, in row order. For each, the
// host's f_kjrqssny is asked for the accounting period of the row's date (a
// null or unreadable date is passed as null; period_of_date.h), and the
// cut-off test decides from that period whether the row moves. A row
// that moves is copied before row 1 of the history row set, as a new row, and
// moved before row 1 of the live row set's delete buffer; the rows behind it
// move up, so the walk stays at the same row number and no row is skipped.
// Afterwards the history row set holds the copies in front of the rows it
// read, the last moved row first.
//
// A row is never moved without its copy: a row whose copy would lose a value
// stays in the primary buffer and is kept back, and so is a row whose date
// does not read as one (kept_back_row.h). Nothing is saved here.
//
// After the walk the host's gs_kjn and gs_kjy hold the period of the last row
// examined, as f_kjrqssny left them; with no row they are left as they were. Row numbers and counts are 64-bit.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "engine/archive_controls.h"
#include "engine/kept_back_row.h"
#include "engine/period_of_date.h"
#include "platform/runtime/host_application.h"
#include "platform/data/pair_move.h"
#include "platform/data/row_set.h"

namespace ys007 {

// Whether the row moves, given the period of its date.
using CutOffTest = std::function<bool(const AccountingPeriod& period)>;

// Walks the primary buffer of the pair's live row set, whose rows have been
// read for `company`, moving rows into its history; returns the rows kept
// back, in row order, telling `observer` how far it has got. RuntimeErrors:
// `date_column` is not a datetime column of `live`, as for getitemdatetime,
// or the two row sets' layouts cannot be mapped onto each other, so that no
// row could ever be copied (found at the first row due to move, before any).
std::vector<KeptBackRow> WalkRows(PairMove& pair, std::string_view date_column, HostApplication& host,
                                  const Value& company, const CutOffTest& moves, RunObserver& observer);

// One pair of a date-archiving function, up to its saves: binds both row
// sets of `pair` to sqlca, reads `company`'s live rows and the whole history
// table (neither read is tested: a read that failed makes its save fail),
// walks the rows, and reports each row kept back to `observer`, as it is
// found, and in window.kept_back. RuntimeErrors as WalkRows. kReadAlready:
// the caller has bound and read the history row set, which is then left as
// it is.
enum class HistoryRead { kHere, kReadAlready };
void ReadAndWalkPair(ArchiveControls& window, HostApplication& host, const Value& company, PairMove& pair,
                     std::string_view date_column, const CutOffTest& moves, RunObserver& observer,
                     HistoryRead history_read = HistoryRead::kHere);

}  // namespace ys007
