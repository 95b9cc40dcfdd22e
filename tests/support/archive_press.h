// Pressing the archive button as the host does, for the tests of the archive
// run: a console host for the signed-on company (message title "提示") and
// the archive window in it, on a real connection.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "frame/script_frame.h"
#include "host/console_host.h"
#include "platform/database.h"
#include "window/archive_window.h"

namespace ys007::testing {

// What one press showed.
struct RunResult {
  ScriptOutcome script;
  std::optional<ArchiveOutcome> outcome;
  std::vector<std::string> messages;  // the message boxes of this press
  std::vector<std::string> diagnostics;  // the lines the host prints before its message box
};

// An archive window, created on its host, that can be pressed again and again
// as the user may; destroyed with the object.
class OpenWindow {
 public:
  OpenWindow(Connection& db, const Catalogue& catalogue, const std::string& company);
  OpenWindow(const OpenWindow&) = delete;
  OpenWindow& operator=(const OpenWindow&) = delete;
  ~OpenWindow();

  RunResult Press();

 private:
  std::ostringstream out_;
  ConsoleHost host_;
  ArchiveWindow window_;
};

// One press in a freshly opened window.
RunResult PressOnce(Connection& db, const Catalogue& catalogue, const std::string& company);

// Checks a run made with an injected fault: committed only with the whole
// result in the database (`moved`) and "数据转储成功!"; otherwise nothing
// changed (`untouched`) and "数据转储失败!", or no message after a runtime
// error; and committed whenever the fault never fired. True when it did not
// fire, that is when a scan over the operations is done.
bool ExpectTrueOutcome(const RunResult& r, bool fired, bool moved, bool untouched);

}  // namespace ys007::testing
