// WebHost: the host application of `ys007 serve`, the one around the archive
// windows that browsers show (web_archive.h, web_server.h).
//
// It holds what the console host holds (host_core.h) but shows nothing
// itself: the page asks for what it shows.
//
//   what                        where it goes
//   the main frame's title      frame_title(), the page's title and title bar
//   a message box               messages(); the page shows it as a modal
//                               dialog; here it counts as dismissed at once,
//                               so that a browser gone mid-run cannot hold the
//                               run (and its transaction) open
//   a help topic (f_open_help)  TakeHelp(), the topic, whose text the page's
//                               help panel shows (web_help.h)
//   the transaction's notes     the stream given to ReportTo, for the log and
//                               the page
//
// Each run is a preview or not as its press says (SetPreview, host_core.h),
// on the one transaction object of the host.
//
// Threads: everything but frame_title() is used by one thread at a time (the
// one holding the web archive's window lock); frame_title() may be read from
// any thread.
#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "host/host_core.h"
#include "platform/data/database.h"

namespace ys007 {

class WebHost final : public HostCore {
 public:
  WebHost(Connection& connection, HostGlobals globals);

  void f_open_help(int topic) override { help_ = topic; }
  void ReportDiagnostics() override;

  // Where the host's notes (TakeNotes) go from now on ("ys007: ..." lines);
  // null: they are dropped.
  void ReportTo(std::ostream* notes) { notes_ = notes; }
  // The help topic opened since the last call, if one was.
  std::optional<int> TakeHelp() { return std::exchange(help_, std::nullopt); }

  // The main frame's title; empty for a null title.
  std::string frame_title() const;

 private:
  // The page shows the box from messages().
  void ShowMessageBox(const Value& /*title*/, const std::string& /*text*/) override {}

  std::ostream* notes_ = nullptr;
  std::optional<int> help_;
  mutable std::mutex title_mutex_;
  std::string frame_title_;  // guarded by title_mutex_
};

}  // namespace ys007
