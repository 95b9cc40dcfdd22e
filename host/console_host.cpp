/*
 * Shows a run on a text stream by overriding the host's hooks for help, diagnostics and message
 * boxes, and by watching the main frame's title. Each title, box and batch of notes is flushed,
 * and the make_room_ callback, when set, runs before it.
 */
#include "host/console_host.h"

#include "host/help_topics.h"

namespace ys007 {

ConsoleHost::ConsoleHost(Connection& connection, HostGlobals globals, std::ostream& out)
    : HostCore(connection, std::move(globals)), out_(out) {
  w_main()->WatchTitle([this, shown = w_main()->title()](const Value& title) mutable {
    // Null and empty text count as different titles, so going from null to "" still prints a line,
    // with nothing after the label.
    const bool same = shown.is_null() ? title.is_null() : !title.is_null() && title.text() == shown.text();
    if (same) return;
    shown = title;
    if (!frame_titles_shown_) return;
    if (make_room_) make_room_();
    out_ << "frame title: " << TextOrEmpty(title) << '\n';
    out_.flush();
  });
}

void ConsoleHost::f_open_help(int topic) {
  if (std::optional<std::string_view> text = HelpTopic(topic)) {
    out_ << *text;
  } else {
    out_ << "help topic " << topic << " is not available here\n";
  }
  out_.flush();
}

void ConsoleHost::ReportDiagnostics() {
  // Returning before TakeNotes matters: taking the notes with no stream set would lose them to the
  // caller.
  if (!err_) return;
  std::vector<Note> notes = TakeNotes();
  // A row kept back asks the user to act, so even a quiet run names it.
  if (failures_only_) std::erase_if(notes, [](const Note& n) { return n.diagnostic.notice && !n.kept_back; });
  // Tested after the filtering, so a batch of nothing but dropped notices leaves the progress line
  // alone.
  if (!notes.empty() && make_room_) make_room_();
  for (const Note& n : notes) {
    *err_ << "ys007: " << n.diagnostic.text << '\n';
    if (verbose_ && !n.diagnostic.statement.empty()) *err_ << "  in: " << n.diagnostic.statement << '\n';
  }
  err_->flush();
}

void ConsoleHost::ShowMessageBox(const Value& title, const std::string& text) {
  if (make_room_) make_room_();
  out_ << message_label_ << TextOrEmpty(title) << ": ";
  if (preview()) {
    out_ << "preview, rolled back, nothing was changed; a real run would show \"" << text << "\"\n";
  } else {
    out_ << text << '\n';
  }
  out_.flush();
}

}  // namespace ys007
