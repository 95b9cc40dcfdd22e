/*
 * Keeps what a run produces in the order it happened, for a derived host to show. Transaction
 * diagnostics and kept-back rows flow into one list, notes_, which TakeNotes drains, and
 * MessageBox has that list reported before a box appears. The runs' observer calls arrive at
 * RunWatch, which forwards them to the optional second observer.
 */
#include "host/host_core.h"

#include <utility>

#include "engine/kept_back_row.h"
#include "host/calendar_periods.h"

namespace ys007 {
namespace {

// A null title leaves the text at the Attributes default.
Attributes FrameAttributes(const Value& title) {
  Attributes a;
  if (!title.is_null()) a.text = title.text();
  return a;
}

}  // namespace

std::string TextOrEmpty(const Value& value) { return value.is_null() ? std::string() : value.text(); }

// The frame's title is read from globals_, not from the moved-from parameter. This relies on
// globals_ being declared before w_main_ in the class, since members are initialized in
// declaration order.
HostCore::HostCore(Connection& connection, HostGlobals globals)
    : sqlca_(connection),
      globals_(std::move(globals)),
      w_main_("w_main", 0, "", FrameAttributes(globals_.gs_title)) {}

void HostCore::f_kjrqssny(const Value& /*company*/, const Value& date) {
  // Every company of this host keeps calendar periods.
  AccountingPeriod period = CalendarPeriodOf(date);
  // The result is returned through the globals, so each call replaces the period the previous one
  // left.
  globals_.gs_kjn = period.year;
  globals_.gs_kjy = period.month;
}

// Names match exactly, case included. The objects returned are members of the host, which keeps
// ownership.
HostClass* HostCore::FindClass(std::string_view name) {
  if (name == "w_small") return &w_small_;
  if (name == "erp_commandbutton") return &erp_commandbutton_;
  return nullptr;
}

void HostCore::MessageBox(const Value& title, const Value& text) {
  ReportDiagnostics();
  std::string shown = TextOrEmpty(text);
  ShowMessageBox(title, shown);
  // Moved only after ShowMessageBox has read it; a null text is recorded as an empty string.
  messages_.push_back(std::move(shown));
}

void HostCore::GatherDiagnostics() {
  for (Transaction::Diagnostic& d : sqlca_.TakeDiagnostics()) notes_.push_back({std::move(d)});
}

// The exchange leaves notes_ empty, so no note is handed out twice.
std::vector<HostCore::Note> HostCore::TakeNotes() {
  GatherDiagnostics();
  return std::exchange(notes_, {});
}

// Pending diagnostics are gathered first: with diagnostic A, then this row, then diagnostic B, the
// notes read A, row, B. The note is kept even when no second observer is set.
void HostCore::RunWatch::RowKeptBack(std::string_view table, std::string_view key, std::string_view reason) {
  host_.GatherDiagnostics();
  KeptBackRow row{std::string(table), std::string(key), std::string(reason)};
  host_.notes_.push_back({{row.ToString(), {}, true}, true});
  if (passed_to) passed_to->RowKeptBack(table, key, reason);
}

void HostCore::RunWatch::StepBegins(std::string_view step) {
  if (passed_to) passed_to->StepBegins(step);
}
void HostCore::RunWatch::RowsSaved(std::string_view table, std::int64_t deleted, std::int64_t inserted) {
  if (passed_to) passed_to->RowsSaved(table, deleted, inserted);
}
void HostCore::RunWatch::RowRead() {
  if (passed_to) passed_to->RowRead();
}
void HostCore::RunWatch::RowDeleted() {
  if (passed_to) passed_to->RowDeleted();
}
void HostCore::RunWatch::RowInserted() {
  if (passed_to) passed_to->RowInserted();
}
void HostCore::RunWatch::RowsExamined(std::string_view table, std::int64_t examined, std::int64_t read) {
  if (passed_to) passed_to->RowsExamined(table, examined, read);
}

// Setting the current mode again returns at once and leaves an open transaction alone. On a real
// change the rollback comes before the switch, while the old mode still holds.
void HostCore::SetPreview(bool preview) {
  if (preview == preview_) return;
  if (sqlca_.in_transaction()) sqlca_.Rollback().IgnoreError();
  sqlca_.RollBackInsteadOfCommit(preview);
  preview_ = preview;
}

}  // namespace ys007
