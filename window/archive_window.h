// ArchiveWindow: the archive window `w_ys007_001`, as the host opens it in its
// main frame.
//
// Lifecycle: Create (the thirty row-set controls) -> Open (frame title) ->
// any number of archive runs (presses of cb_1) and voucher runs -> Close
// (frame title back) -> Destroy. Every script is entered through the script
// frame, so each returns 1 when it ran to its end and 0 when a runtime error
// ended it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/archive_controls.h"
#include "engine/archive_run.h"
#include "frame/script_frame.h"
#include "platform/host_application.h"

namespace ys007 {

class ArchiveWindow {
 public:
  ArchiveWindow(HostApplication& host, const Catalogue& catalogue) : host_(host), catalogue_(catalogue) {}
  ArchiveWindow(const ArchiveWindow&) = delete;
  ArchiveWindow& operator=(const ArchiveWindow&) = delete;

  ScriptOutcome Create();
  ScriptOutcome Open();
  ScriptOutcome Close();
  ScriptOutcome Destroy();

  // cb_1 clicked: one archive run.
  ScriptOutcome Cb1Clicked();
  // Voucher archiving wf_ys007_006 run on its own, in a transaction of its
  // own (engine/voucher_run.h), as the host offers it beside the archive run.
  ScriptOutcome ArchiveVouchers();
  // The outcome of the last run, once it showed one.
  std::optional<ArchiveOutcome> last_outcome() const { return last_outcome_; }
  // The rows the last run left live although their date was due (kept_back_row.h).
  const std::vector<KeptBackRow>& last_kept_back() const { return last_kept_back_; }

  // The controls between Create and Destroy; null otherwise.
  ArchiveControls* controls() { return controls_.get(); }

 private:
  // One run on the controls, in the script frame.
  ScriptOutcome RunOnControls(ArchiveOutcome (*run)(ArchiveControls&, HostApplication&));

  HostApplication& host_;
  const Catalogue& catalogue_;
  std::unique_ptr<ArchiveControls> controls_;
  std::optional<ArchiveOutcome> last_outcome_;
  std::vector<KeptBackRow> last_kept_back_;
};

}  // namespace ys007
