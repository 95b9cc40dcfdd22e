// The script frame: how every script of the module is entered.
//
// A script's result is 1 when its body ran to its end and 0 when a runtime
// error ended it. The error does not leave the frame: its text is handed
// back so the host can report it. Whatever the body left open is undone by
// its own RAII guards while the error unwinds.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ys007 {

struct ScriptOutcome {
  int result = 1;                            // 1 ran to its end, 0 ended by a runtime error
  std::optional<std::string> runtime_error;  // what ended it, when result is 0
};

ScriptOutcome RunScript(const std::function<void()>& body);

}  // namespace ys007
