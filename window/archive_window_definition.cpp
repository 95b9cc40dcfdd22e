/*
 * Keeps the parsed definition in a function-local static, built on the first call and shared by
 * reference.
 */
#include "window/archive_window_definition.h"

#include <stdexcept>

#include "platform/runtime/window_definition_parser.h"

namespace ys007 {

const WindowDefinition& ArchiveWindowDefinition() {
  static const WindowDefinition kDefinition = [] {
    Result<WindowDefinition> parsed = ParseWindowDefinition(ArchiveWindowText(), "w_ys007_001.window");
    // Throwing leaves the static uninitialised, so the next call parses again.
    if (!parsed.ok()) throw std::logic_error(parsed.status().message());
    return std::move(parsed).value();
  }();
  return kDefinition;
}

}  // namespace ys007
