// PressArchive: one archive run as the host makes it, for tests: a console
// host signed on for a company, the archive window created on it, its button
// pressed once, the window destroyed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "frame/script_frame.h"
#include "platform/database.h"

namespace ys007::testing {

struct ArchivePress {
  ScriptOutcome script;
  std::optional<ArchiveOutcome> outcome;
  std::vector<std::string> messages;     // the message boxes shown
  std::vector<std::string> diagnostics;  // the failed statements' messages
};

// The message boxes have the title "提示".
ArchivePress PressArchive(Connection& db, const Catalogue& catalogue, const std::string& company);

}  // namespace ys007::testing
