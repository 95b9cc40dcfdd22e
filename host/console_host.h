// ConsoleHost: the host application of the ys007 program.
//
// It plays the part of the application around the archive window on a
// terminal: it holds the globals of the signed-on user, the connected
// transaction object, and the main frame's title; a message box is printed on
// the output stream as "title: text" and counts as dismissed at once, after
// the diagnostics that led to it (ReportDiagnosticsTo).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/host_application.h"
#include "platform/transaction.h"

namespace ys007 {

class ConsoleHost final : public HostApplication {
 public:
  ConsoleHost(Connection& connection, HostGlobals globals, std::ostream& out)
      : sqlca_(connection), globals_(std::move(globals)), out_(out) {}

  HostGlobals& globals() override { return globals_; }
  Transaction& sqlca() override { return sqlca_; }
  void f_kjrqssny(const Value& company, const Value& date) override;
  void f_open_help(int topic) override;
  void SetMainFrameTitle(const Value& title) override { frame_title_ = title; }
  void MessageBox(const Value& title, const Value& text) override;

  // From now on, the transaction's diagnostics are written to `err`, one line
  // each ("ys007: ..."), before every message box, so that the errors that
  // decided an outcome come before it; with `verbose` each failed statement's
  // text follows its line. Without this call they stay in sqlca for the caller.
  void ReportDiagnosticsTo(std::ostream& err, bool verbose) {
    err_ = &err;
    verbose_ = verbose;
  }
  // Writes the diagnostics gathered since the last report (see above).
  void ReportDiagnostics();

  const Value& frame_title() const { return frame_title_; }
  // The texts of the message boxes shown so far, in order.
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  Transaction sqlca_;
  HostGlobals globals_;
  std::ostream& out_;
  std::ostream* err_ = nullptr;
  bool verbose_ = false;
  Value frame_title_ = Value::Null(ValueKind::kText);
  std::vector<std::string> messages_;
};

}  // namespace ys007
