/*
 * Loads the archive module for a test and finds controls and archiving state in its window. Load
 * and lookup failures are recorded with GoogleTest's non-fatal macros, which do not end the test,
 * so a caller handed null must stop by itself.
 */
#include "tests/support/archive_module.h"

#include <gtest/gtest.h>

#include "window/archive_window_state.h"

namespace ys007::testing {

std::unique_ptr<ModuleRuntime> LoadArchiveModule(HostApplication& host, ModuleRuntime::Settings settings) {
  Result<std::unique_ptr<ModuleRuntime>> runtime = ModuleRuntime::Load(YS007_MODULE, host, std::move(settings));
  if (!runtime.ok()) {
    ADD_FAILURE() << runtime.status().message();
    return nullptr;
  }
  return std::move(runtime).value();
}

Control* ControlOf(const Window& window, std::string_view name) {
  Control* control = window.FindControl(name);
  if (!control) ADD_FAILURE() << window.name() << " has no control " << name;
  return control;
}

ArchiveControls& StepsOf(const Window& window) {
  ArchiveWindowState* state = ArchiveWindowState::Of(window);
  EXPECT_TRUE(state && state->steps) << window.name() << " was not created";
  return *state->steps;
}

}  // namespace ys007::testing
