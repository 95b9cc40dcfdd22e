#include "host/console_host.h"

#include "host/calendar_periods.h"

namespace ys007 {

void ConsoleHost::f_kjrqssny(const Value& /*company*/, const Value& date) {
  // Every company of this host keeps calendar periods.
  AccountingPeriod period = CalendarPeriodOf(date);
  globals_.gs_kjn = period.year;
  globals_.gs_kjy = period.month;
}

void ConsoleHost::f_open_help(int topic) { out_ << "help topic " << topic << " is not available here\n"; }

void ConsoleHost::ReportDiagnostics() {
  if (!err_) return;
  for (const Transaction::Diagnostic& d : sqlca_.TakeDiagnostics()) {
    *err_ << "ys007: " << d.text << '\n';
    if (verbose_ && !d.statement.empty()) *err_ << "  in: " << d.statement << '\n';
  }
  err_->flush();
}

void ConsoleHost::MessageBox(const Value& title, const Value& text) {
  ReportDiagnostics();
  std::string shown = text.is_null() ? std::string() : text.text();
  out_ << (title.is_null() ? std::string() : title.text()) << ": " << shown << '\n';
  out_.flush();
  messages_.push_back(std::move(shown));
}

}  // namespace ys007
