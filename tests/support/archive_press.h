// Pressing the archive button as the host does, for the tests of the archive
// run: a console host for the signed-on company (message title "提示"), the
// module file loaded for it and the archive window created in it, on a real
// connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive_controls.h"
#include "engine/archive_run.h"
#include "engine/kept_back_row.h"
#include "host/console_host.h"
#include "platform/data/database.h"
#include "platform/runtime/module_runtime.h"
#include "tests/support/faulty_connection.h"

namespace ys007::testing {

// What one press showed.
struct RunResult {
  ModuleRuntime::CallResult script;
  std::optional<ArchiveOutcome> outcome;  // as its message box showed it; none without one
  std::vector<std::string> messages;      // the message boxes of this press
  std::vector<std::string> diagnostics;   // the lines the host prints before its message box
  std::vector<KeptBackRow> kept_back;     // as the window holds them afterwards
};

// An archive window, created on its host, that can be pressed again and again
// as the user may; closed with the object.
class OpenWindow {
 public:
  OpenWindow(Connection& db, const std::string& company, ModuleRuntime::Settings settings = {});
  OpenWindow(const OpenWindow&) = delete;
  OpenWindow& operator=(const OpenWindow&) = delete;
  ~OpenWindow();

  // "数据转储(&1)": cb_1's clicked script.
  RunResult Press();
  // The voucher run of `ys007 vouchers` (host/run/voucher_run.h) in this window.
  RunResult ArchiveVouchers();
  // The window function `script_id` called by id, as a script calls it.
  ModuleRuntime::CallResult Call(std::uint16_t script_id, const std::vector<ModuleRuntime::Argument>& arguments = {});

  ConsoleHost& host() { return host_; }
  // What the host showed on its output since the window was created.
  std::string shown() const { return out_.str(); }
  // The window's instance variables that the archiving steps work on.
  ArchiveControls& steps();

 private:
  // What `run` showed, after it ran in this window.
  RunResult Ran(ModuleRuntime::CallResult script, std::size_t shown_before);

  std::ostringstream out_;
  ConsoleHost host_;
  std::unique_ptr<ModuleRuntime> runtime_;
  Window* window_ = nullptr;
};

// One press in a freshly opened window.
RunResult PressOnce(Connection& db, const std::string& company);

// Expects what a run must report whose injected fault fired: a failure, or
// success where the run goes around the failed operation by design
// (FaultyConnection::fault_gone_around).
void ExpectFailureUnlessGoneAround(const RunResult& r, const FaultyConnection& faulty);

// Checks a run made with an injected fault: committed only with the whole
// result in the database (`moved`) and "数据转储成功!"; otherwise nothing
// changed (`untouched`) and "数据转储失败!", or no message after a runtime
// error; committed whenever the fault never fired, and otherwise as
// ExpectFailureUnlessGoneAround. True when it did not fire, that is when a
// scan over the operations is done.
bool ExpectTrueOutcome(const RunResult& r, const FaultyConnection& faulty, bool moved, bool untouched);

}  // namespace ys007::testing
