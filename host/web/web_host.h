// WebHost: the host application of `ys007 serve`, the one around the archive
// windows that browsers show (web_archive.h, web_server.h).
//
// It holds what the console host holds (the globals of the company signed on
// at the start, the connected transaction, the main frame w_main, the message
// object and the host's classes) but shows nothing itself: the page asks for
// what it shows.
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
// A preview (SetPreview) runs on a second transaction object on the same
// connection whose commit rolls back, so that the next real run is not one.
//
// Threads: everything but frame_title() is used by one thread at a time (the
// one holding the web archive's window lock); frame_title() may be read from
// any thread.
#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/host_classes.h"
#include "host/run/run_host.h"
#include "platform/data/database.h"
#include "platform/data/transaction.h"
#include "platform/runtime/window.h"

namespace ys007 {

class WebHost final : public RunHost {
 public:
  WebHost(Connection& connection, HostGlobals globals);

  HostGlobals& globals() override { return globals_; }
  Transaction& sqlca() override { return preview_ ? preview_sqlca_ : sqlca_; }
  void f_kjrqssny(const Value& company, const Value& date) override;
  void f_open_help(int topic) override;
  HostClass* FindClass(std::string_view name) override;
  Window* w_main() override { return &w_main_; }
  Message* message() override { return &message_; }
  void MessageBox(const Value& title, const Value& text) override;

  const std::vector<std::string>& messages() const override { return messages_; }
  void ReportDiagnostics() override;

  // Where the transaction's diagnostics go from now on ("ys007: ..." lines);
  // null: they are dropped.
  void ReportTo(std::ostream* notes) { notes_ = notes; }
  // Whether the next runs are previews (see above).
  void SetPreview(bool preview) { preview_ = preview; }
  // The help topic opened since the last call, if one was.
  std::optional<int> TakeHelp() { return std::exchange(help_, std::nullopt); }

  // The main frame's title; empty for a null title.
  std::string frame_title() const;

 private:
  Transaction sqlca_;
  Transaction preview_sqlca_;
  HostGlobals globals_;
  bool preview_ = false;
  std::ostream* notes_ = nullptr;
  std::optional<int> help_;
  mutable std::mutex title_mutex_;
  std::string frame_title_;  // guarded by title_mutex_
  Window w_main_;
  Message message_;
  WSmall w_small_;
  ErpCommandButton erp_commandbutton_;
  std::vector<std::string> messages_;
};

}  // namespace ys007
