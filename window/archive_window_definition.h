// The archive window's definition (w_ys007_001.window), embedded in the
// build for tests and benchmarks that need the window's controls without
// loading the module; they link ys007_window_text. The module itself takes
// the same text from its library container.
#pragma once

#include <string_view>

#include "platform/runtime/window_definition.h"

namespace ys007 {

// The text of w_ys007_001.window (generated source).
std::string_view ArchiveWindowText();

// ArchiveWindowText(), parsed once. The build checks the text as it packs the
// module, so a text that does not parse is a broken build: std::logic_error.
const WindowDefinition& ArchiveWindowDefinition();

}  // namespace ys007
