// ConsoleHost: the host application of the ys007 program on a terminal
// (host_core.h holds what it holds). On the output stream it shows
//
//   what                        as
//   a change of the frame title "frame title: <title>" (empty for a null title)
//   a message box               "<title>: <text>", after the diagnostics that
//                               led to it (ReportDiagnosticsTo); it counts as
//                               dismissed at once
//   a help topic                its text (help_topics.h)
//
// In a preview (PreviewOnly) the transaction rolls back where the run
// commits, and the message box line says what a real run would have shown
// and that nothing was changed, never that the archive succeeded.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "host/host_core.h"
#include "platform/data/database.h"

namespace ys007 {

class ConsoleHost final : public HostCore {
 public:
  // The main frame's title starts as the application's title, gs_title.
  ConsoleHost(Connection& connection, HostGlobals globals, std::ostream& out);

  void f_open_help(int topic) override;

  // From now on, the host's notes (TakeNotes) are written to `err`, one line
  // each ("ys007: ..."), before every message box, so that the errors that
  // decided an outcome come before it; with `verbose` each failed statement's
  // text follows its line; with `failures_only` the notices are left out,
  // except those of rows kept back, which ask for action.
  // Without this call they stay in the host for the caller.
  void ReportDiagnosticsTo(std::ostream& err, bool verbose, bool failures_only = false) {
    err_ = &err;
    verbose_ = verbose;
    failures_only_ = failures_only;
  }
  // Writes the notes gathered since the last report (see above).
  void ReportDiagnostics() override;

  // See above; from the start, before the run.
  void PreviewOnly() { SetPreview(true); }
  // For --quiet: the frame title's changes are not shown.
  void HideFrameTitles() { frame_titles_shown_ = false; }
  // Every message box line begins with `label` ("company 01: "), for the
  // runs of several companies whose lines have no heading above them.
  void LabelMessageBoxes(std::string label) { message_label_ = std::move(label); }
  // Called before the host shows anything, so that a progress line on the
  // same terminal can make room.
  void BeforeShowing(std::function<void()> make_room) { make_room_ = std::move(make_room); }

 private:
  void ShowMessageBox(const Value& title, const std::string& text) override;

  std::ostream& out_;
  std::ostream* err_ = nullptr;
  bool verbose_ = false;
  bool failures_only_ = false;
  bool frame_titles_shown_ = true;
  std::string message_label_;
  std::function<void()> make_room_;
};

}  // namespace ys007
