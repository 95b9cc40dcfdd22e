// Voucher archiving `wf_ys007_006`: a window function that moves the
// company's vouchers of earlier months of the current accounting year into
// their history tables.
//
// Three pairs, each by its voucher date dpzrq, one after another:
//
//   role              live     history    what it holds
//   kVoucherHeaders   DYS006   DYS006ls   voucher headers
//   kVoucherLines     DYS007   DYS007ls   voucher lines
//   kVoucherLinks     DYS012   DYS012ls   links of a voucher to its documents
//
// A row moves when the period that f_kjrqssny gives its date lies in the
// current accounting year and in an earlier month than the current one; rows
// of the current month, of later months and of any other year stay. Headers,
// lines and links are each judged by their own date, not by their voucher's.
// Months compare as two-digit text ("04" before "05"), a month of one digit
// taking a leading zero, so that "5" and "05" name the same month.
//
//   1. period reads: cdqkjn, then cdqkjy, of dzz001 for the company. Without
//      a row, or with either value null, no row could move: the reason is
//      noted in sqlca, nothing is read and ib_cg becomes false, so that the
//      caller does not take the quiet call for an archive
//   2. each pair in turn: bound, read (the company's live rows, the whole
//      history table) and walked (row_walk.h); nothing is saved in between
//   3. save the three pairs in turn under one SaveRule, each as one save
//      (pair_move.h): the first failing save ends the saving
//   4. ib_cg = whether all six saves succeeded
//
// A moved DYS012 row gets a new id from DYS012ls (identity); every other
// column keeps its value. It commits nothing, rolls nothing back and shows no
// message: the written changes wait in sqlca's transaction for the caller.
// Rows kept back by the walks are added to the window's kept_back list, and
// `observer` is told of each and of the walks' progress. A
// RuntimeError ends it before step 4, so ib_cg keeps its earlier value; the
// pairs already walked stay pending, unsaved, in their row sets.
#pragma once

#include "engine/archive_controls.h"
#include "platform/runtime/host_application.h"

namespace ys007 {

// `window` is the state of the window the function belongs to; `company` is
// the window's gs_yhssgsh; `observer` is the run's (HostApplication::run_observer).
void wf_ys007_006(ArchiveControls& window, HostApplication& host, const Value& company, RunObserver& observer);

}  // namespace ys007
