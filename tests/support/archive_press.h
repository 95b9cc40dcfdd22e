// PressArchiveButton: one archive run as the host starts it, for tests that
// look at a run end to end: a console host on `db` signed on for `company`,
// a freshly created archive window, one press of its archive button, and the
// window destroyed again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "engine/archive_run.h"
#include "frame/script_frame.h"
#include "platform/database.h"

namespace ys007::testing {

struct PressedRun {
  ScriptOutcome script;                   // result 0 when a runtime error ended the run
  std::optional<ArchiveOutcome> outcome;  // none when no outcome was shown
  std::vector<std::string> messages;      // the message boxes' texts, in order
};

PressedRun PressArchiveButton(Connection& db, const Catalogue& catalogue, const std::string& company);

}  // namespace ys007::testing
