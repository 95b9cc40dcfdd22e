// A host for tests that changes one or two of the host's answers: it passes
// everything else to a console host whose output it keeps to itself.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/console_host.h"
#include "platform/runtime/host_application.h"

namespace ys007::testing {

class ForwardingHost : public HostApplication {
 public:
  ForwardingHost(Connection& connection, HostGlobals globals) : inner_(connection, std::move(globals), out_) {}

  HostGlobals& globals() override { return inner_.globals(); }
  Transaction& sqlca() override { return inner_.sqlca(); }
  RunObserver& run_observer() override { return inner_.run_observer(); }
  void f_kjrqssny(const Value& company, const Value& date) override { inner_.f_kjrqssny(company, date); }
  void f_open_help(int /*topic*/) override {}
  HostClass* FindClass(std::string_view name) override { return inner_.FindClass(name); }
  Window* w_main() override { return inner_.w_main(); }
  Message* message() override { return inner_.message(); }
  void MessageBox(const Value& title, const Value& text) override { inner_.MessageBox(title, text); }

  const Value& frame_title() { return inner_.w_main()->title(); }
  const std::vector<std::string>& messages() const { return inner_.messages(); }

 private:
  std::ostringstream out_;
  ConsoleHost inner_;
};

// The globals of a host on which `company` has signed on.
inline HostGlobals SignedOn(const std::string& company) {
  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text(company);
  globals.gs_tsxx = Value::Text("提示");
  return globals;
}

}  // namespace ys007::testing
