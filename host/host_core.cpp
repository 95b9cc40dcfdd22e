#include "host/host_core.h"

#include <utility>

#include "host/calendar_periods.h"

namespace ys007 {
namespace {

Attributes FrameAttributes(const Value& title) {
  Attributes a;
  if (!title.is_null()) a.text = title.text();
  return a;
}

}  // namespace

std::string TextOrEmpty(const Value& value) { return value.is_null() ? std::string() : value.text(); }

HostCore::HostCore(Connection& connection, HostGlobals globals)
    : sqlca_(connection),
      globals_(std::move(globals)),
      w_main_("w_main", 0, "", FrameAttributes(globals_.gs_title)) {}

void HostCore::f_kjrqssny(const Value& /*company*/, const Value& date) {
  // Every company of this host keeps calendar periods.
  AccountingPeriod period = CalendarPeriodOf(date);
  globals_.gs_kjn = period.year;
  globals_.gs_kjy = period.month;
}

HostClass* HostCore::FindClass(std::string_view name) {
  if (name == "w_small") return &w_small_;
  if (name == "erp_commandbutton") return &erp_commandbutton_;
  return nullptr;
}

void HostCore::MessageBox(const Value& title, const Value& text) {
  ReportDiagnostics();
  std::string shown = TextOrEmpty(text);
  ShowMessageBox(title, shown);
  messages_.push_back(std::move(shown));
}

void HostCore::SetPreview(bool preview) {
  if (preview == preview_) return;
  if (sqlca_.in_transaction()) sqlca_.Rollback().IgnoreError();
  sqlca_.RollBackInsteadOfCommit(preview);
  preview_ = preview;
}

}  // namespace ys007
