// WebArchive: the archive module as `ys007 serve` keeps it for the browsers
// of one company: one connection, one web host (web_host.h) and one loaded
// module for the whole server, and one open archive window per browser
// session.
//
// A session's window is created and opened (OpenWindow) when its page first
// asks for it, and closed by "退出(&2)" (PressExit) or when the session ends
// (CloseWindow). A run is "数据转储(&1)" pressed in a session's window, made
// exactly as `ys007 archive` makes it (RunInOpenWindow, window_run.h): the
// check before it, the run, its report (run_report.h). It goes on a thread of
// its own, so that it neither waits for nor stops with the request that
// started it: a browser that goes away mid-run changes nothing of it, and the
// outcome goes into the log line either way.
//
//   state        Press            PressExit, Help   a second Press
//   no run       starts a run     done at once      -
//   run going    kRunGoing        kRunGoing         refused, nothing started
//
// Threads: every method may be called from any thread. The module, its
// windows and the host are used under one lock; a run holds it until it ends,
// so the calls that need the module answer kRunGoing meanwhile rather than
// wait. The reads (StateJson, WindowJson, ReportJson) take no part in that
// lock, so that they answer at once while a run goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/run/interrupt_watch.h"
#include "host/run/run_report.h"
#include "host/web/web_host.h"
#include "host/run/window_run.h"
#include "platform/runtime/module_runtime.h"

namespace ys007 {

class WebArchive {
 public:
  // Signs `o.company` on, connects and loads the module; fails, saying which
  // of them failed and why, when one does. Run lines go to `log`. A run that
  // a signal of `interrupts` interrupted ends with the signal's status, as on
  // the console.
  static Result<std::unique_ptr<WebArchive>> Open(const WindowRunOptions& o, const DatabaseOptions& database,
                                                  std::ostream& log, const InterruptWatch* interrupts = nullptr);
  WebArchive(const WebArchive&) = delete;
  WebArchive& operator=(const WebArchive&) = delete;
  // Waits for a run that goes, then closes every window.
  ~WebArchive();

  enum class Answer { kDone, kRunGoing, kNoWindow, kFailed };

  // Opens the window of `session` unless it is open; kFailed when open failed.
  Answer OpenWindow(const std::string& session);
  // The window of `session` as the page draws it: its size and the controls
  // it shows, from the open window's own attributes as they were when it
  // opened (the row-set controls, never shown, are left out); what a run
  // would use (the company, the database without its password, the
  // company's current accounting year and month as dzz001 held them when the
  // window opened); and the table pairs of its row-set controls with what
  // each live table holds, in every language its definition has a label in.
  // Null when the session has no open window. It never waits for a run.
  std::optional<std::string> WindowJson(const std::string& session) const;
  // "数据转储(&1)" in the window of `session`; with `preview` the run is
  // made in full and rolled back, as `archive --dry-run` makes it. A run
  // started is told by its number, the `sequence` the state will show for it.
  Answer Press(const std::string& session, bool preview, int* sequence = nullptr);
  // "退出(&2)" in the window of `session`.
  Answer PressExit(const std::string& session);
  // The window's ue_help; the text of the help topic it opened, by language (web_help.h).
  Answer Help(const std::string& session, std::map<std::string, std::string>& text);
  // Closes the window of `session` if it is open and no run goes; answers
  // kRunGoing when one does, so that the caller tries again later.
  Answer CloseWindow(const std::string& session);

  // The frame title, whether a run goes, its progress, and the last run: the
  // state the page polls, as JSON. The last run is its report as
  // ReportJson has it, each kept-back row's reason also in Chinese
  // ("reason_zh"), with its number ("sequence") and notes.
  std::string StateJson() const;
  // The last run's report as `archive --json` writes it; empty before any.
  std::string ReportJson() const;
  // Blocks until no run goes.
  void WaitForRun();

 private:
  class ProgressTee;
  struct Progress {
    std::string step;
    std::int64_t read = 0, examined = 0, written = 0;
  };
  struct LastRun {
    int sequence = 0;
    bool preview = false;
    RunReport report;
    std::vector<std::string> notes;
    std::vector<std::string> reasons_zh;  // of report.kept_back, in its order
    std::string json;
  };

  WebArchive(const WindowRunOptions& o, SqlDialect dialect, std::unique_ptr<Connection> connection, std::ostream& log,
             const InterruptWatch* interrupts);
  // Makes the run and puts it in last_, ending the run (running_) with it.
  void MakeRun(Window& window, bool preview);
  Window* WindowOf(const std::string& session) const;  // under window_mutex_
  // The layout WindowJson gives for `window`; under window_mutex_.
  std::string LayoutJson(const Window& window) const;
  // Drops the window of `session` from windows_ and layouts_; under window_mutex_.
  void Forget(const std::string& session);
  void Log(const std::string& line);

  WindowRunOptions options_;
  SqlDialect dialect_;
  std::unique_ptr<Connection> connection_;
  std::ostream& log_;
  std::mutex log_mutex_;
  const InterruptWatch* interrupts_;
  std::unique_ptr<WebHost> host_;
  std::unique_ptr<ModuleRuntime> runtime_;

  std::mutex window_mutex_;  // the module, its windows and the host
  std::map<std::string, Window*> windows_;  // guarded by window_mutex_
  std::atomic<bool> running_ = false;  // set by Press, cleared under state_mutex_
  std::thread run_thread_;  // guarded by window_mutex_ while no run goes

  mutable std::mutex state_mutex_;
  Progress progress_;  // guarded by state_mutex_
  LastRun last_;       // guarded by state_mutex_
  bool run_preview_ = false;  // guarded by state_mutex_
  std::map<std::string, std::string> layouts_;  // by session; guarded by state_mutex_
};

}  // namespace ys007
