// HostCore: what the ys007 program's two hosts, the console host
// (console_host.h) and the web host (web/web_host.h), both are: the host
// application around the archive window, in whose open window a run can be
// made (RunInOpenWindow, run/window_run.h). The two differ only in how they
// show things.
//
// It holds the globals of the company signed on, the transaction object
// sqlca on the connection it was given, the main frame w_main (whose title
// starts as gs_title), the message object and the host's classes
// (host_classes.h); f_kjrqssny takes every company's periods to be calendar
// months (calendar_periods.h), and says so (PeriodsAreCalendarMonths), so
// the steps may decide periods in the database. It keeps the texts of the
// message boxes shown, which tell a run's outcome.
//
//   what a host shows          how
//   a message box              ShowMessageBox, after ReportDiagnostics (the
//                              errors that decided an outcome come before it);
//                              the box counts as dismissed at once
//   the transaction's notes    ReportDiagnostics, from TakeNotes
//   and the rows kept back
//   a help topic               f_open_help
//   the main frame's title     a watch on w_main's title (Window::WatchTitle)
//
// A preview is the real run, rolled back: while SetPreview(true) holds,
// sqlca's commit rolls back instead (Transaction::RollBackInsteadOfCommit).
// There is one transaction object whatever the runs are, so that what a row
// set holds of one transaction is never taken for another's.
//
// The host is always the runs' observer (run_observer): it keeps a line for
// each row a run kept back, among the transaction's diagnostics in the order
// they came, and passes everything on to the observer given to ObserveRuns.
//
// The connection it is given must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_classes.h"
#include "platform/data/database.h"
#include "platform/data/transaction.h"
#include "platform/runtime/host_application.h"
#include "platform/runtime/run_observer.h"
#include "platform/runtime/window.h"

namespace ys007 {

class HostCore : public HostApplication {
 public:
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  HostGlobals& globals() final { return globals_; }
  Transaction& sqlca() final { return sqlca_; }
  RunObserver& run_observer() final { return run_watch_; }
  void f_kjrqssny(const Value& company, const Value& date) final;
  bool PeriodsAreCalendarMonths() const final { return true; }
  HostClass* FindClass(std::string_view name) final;
  Window* w_main() final { return &w_main_; }
  Message* message() final { return &message_; }
  void MessageBox(const Value& title, const Value& text) final;

  // The texts of the message boxes shown so far, in order.
  const std::vector<std::string>& messages() const { return messages_; }
  // Shows the notes gathered since the last call (TakeNotes).
  virtual void ReportDiagnostics() = 0;

  // What the host has to tell the user of the work done in it, oldest first:
  // the transaction's diagnostics and, where each was found, one notice for
  // each row a run kept back, which asks the user to act.
  struct Note {
    Transaction::Diagnostic diagnostic;
    bool kept_back = false;
  };
  std::vector<Note> TakeNotes();

  // From now on the runs' progress and the transaction's statements are told
  // to `observer` as well (null: to nobody else), which must outlive its use.
  void ObserveRuns(RunObserver* observer) {
    run_watch_.passed_to = observer;
    sqlca_.Observe(observer);
  }

  // Whether the runs from now on are previews (see above). Between runs: a
  // transaction left open is rolled back first, so that no work begun as one
  // kind of run ends as the other.
  void SetPreview(bool preview);
  bool preview() const { return preview_; }

 protected:
  HostCore(Connection& connection, HostGlobals globals);

  // Shows a message box whose text is `text` (a null text shows as empty).
  virtual void ShowMessageBox(const Value& title, const std::string& text) = 0;

 private:
  // The host's own observer of the runs (see above).
  class RunWatch final : public RunObserver {
   public:
    explicit RunWatch(HostCore& host) : host_(host) {}
    void StepBegins(std::string_view step) override;
    void RowsSaved(std::string_view table, std::int64_t deleted, std::int64_t inserted) override;
    void RowRead() override;
    void RowDeleted() override;
    void RowInserted() override;
    void RowsExamined(std::string_view table, std::int64_t examined, std::int64_t read) override;
    void RowKeptBack(std::string_view table, std::string_view key, std::string_view reason) override;

    RunObserver* passed_to = nullptr;

   private:
    HostCore& host_;
  };
  // The transaction's diagnostics so far move into notes_, to keep their place
  // before what comes next.
  void GatherDiagnostics();

  Transaction sqlca_;
  RunWatch run_watch_{*this};
  std::vector<Note> notes_;
  HostGlobals globals_;
  bool preview_ = false;
  Window w_main_;
  Message message_;
  WSmall w_small_;
  ErpCommandButton erp_commandbutton_;
  std::vector<std::string> messages_;
};

// The text of `value`; empty for a null.
std::string TextOrEmpty(const Value& value);

}  // namespace ys007
