#include "window/archive_window.h"

#include "engine/voucher_run.h"
#include "platform/runtime_error.h"

namespace ys007 {

ScriptOutcome ArchiveWindow::Create() {
  return RunScript([this] {
    Result<std::unique_ptr<ArchiveControls>> controls = ArchiveControls::Create(catalogue_);
    if (!controls.ok()) throw RuntimeError("creating the archive window: " + controls.status().message());
    controls_ = std::move(controls).value();
  });
}

ScriptOutcome ArchiveWindow::Open() {
  return RunScript([this] {
    const HostGlobals& g = host_.globals();
    host_.SetMainFrameTitle(Concat(Concat(g.gs_title, g.gs_dq), Value::Text("数据转储")));
  });
}

ScriptOutcome ArchiveWindow::Close() {
  return RunScript([this] { host_.SetMainFrameTitle(host_.globals().gs_title); });
}

ScriptOutcome ArchiveWindow::Destroy() {
  return RunScript([this] { controls_.reset(); });
}

ScriptOutcome ArchiveWindow::Cb1Clicked() { return RunOnControls(&RunArchive); }

ScriptOutcome ArchiveWindow::ArchiveVouchers() { return RunOnControls(&RunVoucherArchive); }

ScriptOutcome ArchiveWindow::RunOnControls(ArchiveOutcome (*run)(ArchiveControls&, HostApplication&)) {
  last_outcome_.reset();
  last_kept_back_.clear();
  return RunScript([this, run] {
    if (!controls_) throw RuntimeError("null object reference: the archive window has no controls");
    last_outcome_ = run(*controls_, host_);
    last_kept_back_ = controls_->kept_back;
  });
}

}  // namespace ys007
