#include "host/web/web_host.h"

#include <utility>

#include "host/calendar_periods.h"

namespace ys007 {
namespace {

std::string TextOf(const Value& value) { return value.is_null() ? std::string() : value.text(); }

Attributes FrameAttributes(const Value& title) {
  Attributes a;
  if (!title.is_null()) a.text = title.text();
  return a;
}

}  // namespace

WebHost::WebHost(Connection& connection, HostGlobals globals)
    : sqlca_(connection),
      preview_sqlca_(connection),
      globals_(std::move(globals)),
      frame_title_(TextOf(globals_.gs_title)),
      w_main_("w_main", 0, "", FrameAttributes(globals_.gs_title)) {
  preview_sqlca_.RollBackInsteadOfCommit();
  w_main_.WatchTitle([this](const Value& title) {
    std::lock_guard lock(title_mutex_);
    frame_title_ = TextOf(title);
  });
}

void WebHost::f_kjrqssny(const Value& /*company*/, const Value& date) {
  // Every company of this host keeps calendar periods, as on the console.
  AccountingPeriod period = CalendarPeriodOf(date);
  globals_.gs_kjn = period.year;
  globals_.gs_kjy = period.month;
}

void WebHost::f_open_help(int topic) { help_ = topic; }

HostClass* WebHost::FindClass(std::string_view name) {
  if (name == "w_small") return &w_small_;
  if (name == "erp_commandbutton") return &erp_commandbutton_;
  return nullptr;
}

void WebHost::ReportDiagnostics() {
  // Both transaction objects gather; only one of them worked since the last call.
  for (Transaction* t : {&sqlca_, &preview_sqlca_}) {
    for (const Transaction::Diagnostic& d : t->TakeDiagnostics()) {
      if (notes_) *notes_ << "ys007: " << d.text << '\n';
    }
  }
}

void WebHost::MessageBox(const Value& /*title*/, const Value& text) {
  // The diagnostics that led to the message come before it, as on the console.
  ReportDiagnostics();
  messages_.push_back(TextOf(text));
}

std::string WebHost::frame_title() const {
  std::lock_guard lock(title_mutex_);
  return frame_title_;
}

}  // namespace ys007
