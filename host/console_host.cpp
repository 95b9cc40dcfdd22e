#include "host/console_host.h"

#include "host/calendar_periods.h"
#include "host/help_topics.h"

namespace ys007 {
namespace {

Attributes FrameAttributes(const Value& title) {
  Attributes a;
  if (!title.is_null()) a.text = title.text();
  return a;
}

}  // namespace

ConsoleHost::ConsoleHost(Connection& connection, HostGlobals globals, std::ostream& out)
    : sqlca_(connection),
      globals_(std::move(globals)),
      out_(out),
      w_main_("w_main", 0, "", FrameAttributes(globals_.gs_title)) {
  w_main_.WatchTitle([this, shown = w_main_.title()](const Value& title) mutable {
    const bool same = shown.is_null() ? title.is_null() : !title.is_null() && title.text() == shown.text();
    if (same) return;
    shown = title;
    if (!frame_titles_shown_) return;
    if (make_room_) make_room_();
    out_ << "frame title: " << (title.is_null() ? std::string() : title.text()) << '\n';
    out_.flush();
  });
}

void ConsoleHost::f_kjrqssny(const Value& /*company*/, const Value& date) {
  // Every company of this host keeps calendar periods.
  AccountingPeriod period = CalendarPeriodOf(date);
  globals_.gs_kjn = period.year;
  globals_.gs_kjy = period.month;
}

void ConsoleHost::f_open_help(int topic) {
  if (std::optional<std::string_view> text = HelpTopic(topic)) {
    out_ << *text;
  } else {
    out_ << "help topic " << topic << " is not available here\n";
  }
  out_.flush();
}

HostClass* ConsoleHost::FindClass(std::string_view name) {
  if (name == "w_small") return &w_small_;
  if (name == "erp_commandbutton") return &erp_commandbutton_;
  return nullptr;
}

void ConsoleHost::ReportDiagnostics() {
  if (!err_) return;
  std::vector<Transaction::Diagnostic> diagnostics = sqlca_.TakeDiagnostics();
  if (failures_only_) {
    std::erase_if(diagnostics, [](const Transaction::Diagnostic& d) { return d.notice && !d.kept_back; });
  }
  if (!diagnostics.empty() && make_room_) make_room_();
  for (const Transaction::Diagnostic& d : diagnostics) {
    *err_ << "ys007: " << d.text << '\n';
    if (verbose_ && !d.statement.empty()) *err_ << "  in: " << d.statement << '\n';
  }
  err_->flush();
}

void ConsoleHost::MessageBox(const Value& title, const Value& text) {
  ReportDiagnostics();
  if (make_room_) make_room_();
  std::string shown = text.is_null() ? std::string() : text.text();
  out_ << message_label_ << (title.is_null() ? std::string() : title.text()) << ": ";
  if (preview_) {
    out_ << "preview, rolled back, nothing was changed; a real run would show \"" << shown << "\"\n";
  } else {
    out_ << shown << '\n';
  }
  out_.flush();
  messages_.push_back(std::move(shown));
}

}  // namespace ys007
