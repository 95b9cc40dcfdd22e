// The archive module file the build made, loaded for a test's host.
#pragma once

#include <memory>
#include <string_view>

#include "engine/archive_controls.h"
#include "platform/runtime/module_runtime.h"

namespace ys007::testing {

// The module loaded for `host`; null, after a test failure, when it cannot be.
std::unique_ptr<ModuleRuntime> LoadArchiveModule(HostApplication& host, ModuleRuntime::Settings settings = {});

// The control called `name` in `window`'s control array; null, after a test
// failure, when there is none.
Control* ControlOf(const Window& window, std::string_view name);

// What the archiving steps work on in an archive window after its create:
// its row-set controls' row sets, ib_cg and the rows kept back.
ArchiveControls& StepsOf(const Window& window);

}  // namespace ys007::testing
