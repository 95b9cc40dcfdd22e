// ConsoleHost: the host application of the ys007 program.
//
// It plays the part of the application around the archive window on a
// terminal: it holds the globals of the signed-on user, the connected
// transaction object, and the main frame's title; a message box is printed on
// the output stream as "title: text" and counts as dismissed at once.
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

  const Value& frame_title() const { return frame_title_; }
  // The texts of the message boxes shown so far, in order.
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  Transaction sqlca_;
  HostGlobals globals_;
  std::ostream& out_;
  Value frame_title_ = Value::Null(ValueKind::kText);
  std::vector<std::string> messages_;
};

}  // namespace ys007
