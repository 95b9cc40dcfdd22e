// RunHost: a host application in whose open archive window a run can be
// made (RunInOpenWindow, window_run.h). Besides the host contract it keeps
// the texts of the message boxes it has shown, which tell the run's outcome,
// and shows the transaction's diagnostics where its user sees them. The
// console host and the web host are its two kinds.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/host_application.h"

namespace ys007 {

class RunHost : public HostApplication {
 public:
  // The texts of the message boxes shown so far, in order.
  virtual const std::vector<std::string>& messages() const = 0;
  // Shows the diagnostics the transaction gathered since the last call.
  virtual void ReportDiagnostics() = 0;
};

}  // namespace ys007
