// The date cut-off transfer `wf_zzrq`: a window function that moves one
// table pair by a date column.
//
// Given the company code `company` (the window's gs_yhssgsh), the live row
// set `dw_y` (read with it), its history row set `dw_m` (read whole) and the
// name `col` of a datetime column of the live rows, it moves every row of the
// company whose date lies in another accounting year than the company's
// current one (earlier and later alike) into the history table; rows of the
// current year stay, whatever their month. The period of each date is the host's f_kjrqssny's, so a host
// may keep periods of its own; a null or unreadable date has no year, and its
// row stays.
//
//   1. period read: cdqkjn of dzz001 for the company; a company without a row
//      (or a read the database rejects) moves nothing and ends with ib_cg false
//   2. dw_y bound and read for the company; 3. dw_m bound and read whole
//   4. the row walk (row_walk.h), a row moving when its year and the current
//      year are both known and differ as text; where the host keeps calendar
//      periods, the rows the database decides alike move in it first
//      (server_side/dated_in_server.h; the history is then read before the
//      live rows), and the walk meets the rest
//   5. save dw_y (the deletions) and, only when that succeeded, dw_m (the
//      insertions)
//   6. ib_cg = whether both saves succeeded
//
// It commits nothing, rolls nothing back and shows no message; the written
// changes wait in sqlca's transaction for the caller. Rows kept back by the
// walk are added to the window's kept_back list, and `observer` is told of
// each and of the walk's progress. A RuntimeError ends it before step 6, so
// ib_cg keeps its earlier value.
#pragma once

#include <string_view>

#include "engine/archive_controls.h"
#include "platform/runtime/host_application.h"
#include "platform/data/row_set.h"

namespace ys007 {

// `window` is the state of the window the function belongs to (ib_cg and the
// kept-back rows); `dw_y` and `dw_m` are two of its controls; `observer` is
// the run's (HostApplication::run_observer).
void wf_zzrq(ArchiveControls& window, HostApplication& host, const Value& company, RowSet& dw_y, RowSet& dw_m,
             std::string_view col, RunObserver& observer);

}  // namespace ys007
