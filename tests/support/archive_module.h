// The archive module file the build made, loaded for a test's host.
#pragma once

#include <memory>
#include <string_view>

#include "platform/module_runtime.h"

namespace ys007::testing {

// The module loaded for `host`; null, after a test failure, when it cannot be.
std::unique_ptr<ModuleRuntime> LoadArchiveModule(HostApplication& host, ModuleRuntime::Settings settings = {});

// The control called `name` in `window`'s control array; null, after a test
// failure, when there is none.
Control* ControlOf(const Window& window, std::string_view name);

}  // namespace ys007::testing
