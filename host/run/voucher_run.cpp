/*
 * Brackets the voucher call with the step names the run's observer receives, then settles the
 * transaction through EndRun.
 */
#include "host/run/voucher_run.h"

#include "engine/archive_run.h"
#include "frame/entry_table.h"

namespace ys007 {

ModuleRuntime::CallResult RunVouchers(ModuleRuntime& runtime, Window& window, HostApplication& host) {
  RunObserver& observer = host.run_observer();
  observer.StepBegins("vouchers DYS006, DYS007, DYS012");
  ModuleRuntime::CallResult called = runtime.Call(window, entry_table::kWfYs007006);
  if (called.result != 1) return called;
  observer.StepBegins("end of the transaction");
  const WindowInstanceData* variables = window.instance_data();
  const std::optional<Value> ib_cg = variables ? variables->Variable("ib_cg") : std::nullopt;
  // A window without instance data, and an absent or null ib_cg, count as false here.
  EndRun(host, ib_cg && !ib_cg->is_null() && ib_cg->boolean());
  return called;
}

}  // namespace ys007
