#include "tests/support/archive_press.h"

#include <gtest/gtest.h>

namespace ys007::testing {
namespace {

HostGlobals SignedOn(const std::string& company) {
  HostGlobals globals;
  globals.gs_yhssgsh = Value::Text(company);
  globals.gs_tsxx = Value::Text("提示");
  return globals;
}

}  // namespace

OpenWindow::OpenWindow(Connection& db, const Catalogue& catalogue, const std::string& company)
    : host_(db, SignedOn(company), out_), window_(host_, catalogue) {
  EXPECT_EQ(window_.Create().result, 1);
}

OpenWindow::~OpenWindow() { window_.Destroy(); }

RunResult OpenWindow::Press() {
  const std::size_t shown_before = host_.messages().size();
  ScriptOutcome script = window_.Cb1Clicked();
  const std::vector<std::string>& shown = host_.messages();
  RunResult r{script, window_.last_outcome(),
              std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(shown_before), shown.end()), {}};
  for (const Transaction::Diagnostic& d : host_.sqlca().TakeDiagnostics()) r.diagnostics.push_back(d.text);
  return r;
}

RunResult PressOnce(Connection& db, const Catalogue& catalogue, const std::string& company) {
  OpenWindow window(db, catalogue, company);
  return window.Press();
}

bool ExpectTrueOutcome(const RunResult& r, bool fired, bool moved, bool untouched) {
  if (r.outcome == ArchiveOutcome::kCommitted) {
    EXPECT_TRUE(moved);
    EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveSucceeded});
  } else {
    EXPECT_TRUE(untouched);
    // A runtime error shows no message; a rolled-back run shows the failure.
    EXPECT_EQ(r.messages, r.script.result == 1 ? std::vector<std::string>{kArchiveFailed} : std::vector<std::string>{});
  }
  if (!fired) {
    EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
    return true;
  }
  EXPECT_NE(r.outcome, ArchiveOutcome::kCommitted) << "a failed operation was reported as success";
  return false;
}

}  // namespace ys007::testing
