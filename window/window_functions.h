// The script-table entries of the archive window's functions (scripts 121 to
// 124), as the runtime calls them by id. Each runs in a script frame on the
// window, takes the window's instance variables, reads its arguments from the
// argument frame and the company code from gs_yhssgsh, and calls the
// archiving step of the engine with them in one statement; a runtime error
// inside the step ends it like any statement of the script, before the step
// has set ib_cg.
//
//   script  function                    arguments                                  engine
//   121     wf_ys007_006 (vouchers)     none                                       voucher_archiving.h
//   122     wf_ys007_013 (invoices)     none                                       invoice_archiving.h
//   123     wf_ys007_015 (claims)       none                                       claim_archiving.h
//   124     wf_zzrq (date cut-off)      dw_y, dw_m: row-set controls; col: a    date_cutoff_transfer.h
//                                       string
#pragma once

#include "frame/script_frame.h"

namespace ys007::window_functions {

void wf_ys007_006(ScriptFrame& frame);
void wf_ys007_013(ScriptFrame& frame);
void wf_ys007_015(ScriptFrame& frame);
void wf_zzrq(ScriptFrame& frame);

}  // namespace ys007::window_functions
