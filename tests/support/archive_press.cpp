/*
 * Opens an archive window on a host of its own, runs scripts in it and turns what the host showed
 * into a RunResult. Press and ArchiveVouchers note how many messages the host holds before they
 * run, so that Ran can cut out the new ones. The two expectation functions then hold such a result
 * against the fault a FaultyConnection injected and against what the caller found in the database.
 */
#include "tests/support/archive_press.h"

#include <gtest/gtest.h>

#include "host/run/voucher_run.h"
#include "tests/support/archive_module.h"
#include "tests/support/forwarding_host.h"

namespace ys007::testing {
// Members are built in the order they are declared: out_ before host_, which is given it, and
// host_ before runtime_, which is loaded for it. Without a module or a window the test fails here
// and window_ stays null, so later presses return an empty result.
OpenWindow::OpenWindow(Connection& db, const std::string& company, ModuleRuntime::Settings settings)
    : host_(db, SignedOn(company), out_), runtime_(LoadArchiveModule(host_, std::move(settings))) {
  Result<Window*> window = runtime_ ? runtime_->CreateWindow() : Result<Window*>(Status::NotFound("no module"));
  if (window.ok()) {
    window_ = *window;
  } else {
    ADD_FAILURE() << window.status().message();
  }
}

OpenWindow::~OpenWindow() {
  if (window_) {
    EXPECT_EQ(runtime_->Close(*window_).result, 1);
  }
}

ArchiveControls& OpenWindow::steps() { return StepsOf(*window_); }

RunResult OpenWindow::Press() {
  if (!window_) return {};
  const std::size_t shown_before = host_.messages().size();
  return Ran(runtime_->Call(*ControlOf(*window_, "cb_1"), kClickedEvent), shown_before);
}

RunResult OpenWindow::ArchiveVouchers() {
  if (!window_) return {};
  const std::size_t shown_before = host_.messages().size();
  return Ran(RunVouchers(*runtime_, *window_, host_), shown_before);
}

ModuleRuntime::CallResult OpenWindow::Call(std::uint16_t script_id,
                                           const std::vector<ModuleRuntime::Argument>& arguments) {
  if (!window_) {
    ModuleRuntime::CallResult none;
    none.result = 0;
    return none;
  }
  return runtime_->Call(*window_, script_id, arguments);
}

RunResult OpenWindow::Ran(ModuleRuntime::CallResult script, std::size_t shown_before) {
  const std::vector<std::string>& shown = host_.messages();
  RunResult r{std::move(script), std::nullopt,
              std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(shown_before), shown.end()), {},
              steps().kept_back};
  // The whole list is compared, so a second message box or any other text leaves the outcome
  // empty.
  if (r.messages == std::vector<std::string>{kArchiveSucceeded}) r.outcome = ArchiveOutcome::kCommitted;
  if (r.messages == std::vector<std::string>{kArchiveFailed}) r.outcome = ArchiveOutcome::kRolledBack;
  for (const HostCore::Note& n : host_.TakeNotes()) r.diagnostics.push_back(n.diagnostic.text);
  return r;
}

RunResult PressOnce(Connection& db, const std::string& company) {
  OpenWindow window(db, company);
  return window.Press();
}

void ExpectFailureUnlessGoneAround(const RunResult& r, const FaultyConnection& faulty) {
  if (faulty.fault_gone_around()) {
    EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted)
        << "the run did not go the row path around the failed " << faulty.failed_operation();
  } else {
    EXPECT_NE(r.outcome, ArchiveOutcome::kCommitted) << "a failed operation was reported as success";
  }
}

bool ExpectTrueOutcome(const RunResult& r, const FaultyConnection& faulty, bool moved, bool untouched) {
  if (r.outcome == ArchiveOutcome::kCommitted) {
    EXPECT_TRUE(moved);
    EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveSucceeded});
  } else {
    EXPECT_TRUE(untouched);
    // A runtime error shows no message; a rolled-back run shows the failure.
    EXPECT_EQ(r.messages, r.script.result == 1 ? std::vector<std::string>{kArchiveFailed} : std::vector<std::string>{});
  }
  // With 40 operations in a run, a fault set at 41 is never reached: the run must commit, and true
  // ends the caller's scan.
  if (!faulty.fired()) {
    EXPECT_EQ(r.outcome, ArchiveOutcome::kCommitted);
    return true;
  }
  ExpectFailureUnlessGoneAround(r, faulty);
  return false;
}

}  // namespace ys007::testing
