// The voucher run: what `ys007 vouchers` does beside the archive run, which
// never moves the vouchers.
//
// In one transaction of sqlca the host calls the archive window's voucher
// archiving wf_ys007_006 by id, through the module's script table, and then
// reads the window's ib_cg: when the function reported success the host
// commits and shows "数据转储成功!", otherwise it rolls back and shows
// "数据转储失败!", in one message box titled gs_tsxx, as the archive run ends.
// When a runtime error ended the function (result 0) the runtime has rolled
// the transaction back and no message is shown.
#pragma once

#include "platform/runtime/host_application.h"
#include "platform/runtime/module_runtime.h"
#include "platform/runtime/window.h"

namespace ys007 {

// `window` is an archive window of `runtime`, whose host is `host`.
ModuleRuntime::CallResult RunVouchers(ModuleRuntime& runtime, Window& window, HostApplication& host);

}  // namespace ys007
