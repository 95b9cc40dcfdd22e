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

void ConsoleHost::MessageBox(const Value& title, const Value& text) {
  std::string shown = text.is_null() ? std::string() : text.text();
  out_ << (title.is_null() ? std::string() : title.text()) << ": " << shown << '\n';
  out_.flush();
  messages_.push_back(std::move(shown));
}

}  // namespace ys007
