/*
 * Keeps a copy of the main frame's title under its own lock, refreshed by a watcher, and writes
 * the host's notes out as lines.
 */
#include "host/web/web_host.h"

#include <utility>

namespace ys007 {

// The parameter hides the accessor globals() and is already moved from, hence this->.
WebHost::WebHost(Connection& connection, HostGlobals globals)
    : HostCore(connection, std::move(globals)), frame_title_(TextOrEmpty(this->globals().gs_title)) {
  w_main()->WatchTitle([this](const Value& title) {
    std::lock_guard lock(title_mutex_);
    frame_title_ = TextOrEmpty(title);
  });
}

void WebHost::ReportDiagnostics() {
  for (const Note& n : TakeNotes()) {
    if (notes_) *notes_ << "ys007: " << n.diagnostic.text << '\n';
  }
}

std::string WebHost::frame_title() const {
  std::lock_guard lock(title_mutex_);
  return frame_title_;
}

}  // namespace ys007
