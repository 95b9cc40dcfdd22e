// ProgressLine: the line on standard error that tells how far the runs under
// way have got, shared by every run of one command.
//
// Each run shows its own part ("company 01, balances DYS002, 3072 rows read")
// and takes it away when it ends; the line holds the parts of the runs under
// way in the order of their names, after "ys007: " and joined by " | ", and
// when there are several, after their names: "ys007: 2 under way (01 02):
// company 01, ... | company 02, ...". On a
// terminal the line is rewritten in place (and cut to the terminal's width,
// since a line that wraps cannot be rewritten); elsewhere each showing is a
// line of its own. It is shown a few times a second at most.
//
// Threads: every member may be called from any thread; the runs of companies
// side by side share one.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ys007 {

class ProgressLine {
 public:
  ProgressLine(std::ostream& stream, bool terminal);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `part` is now what the run `who` has got to. The line is shown unless it
  // was shown less than a moment ago, or `who` has no part yet (a run's
  // first part always shows).
  void Show(const std::string& who, std::string part);
  // The run `who` has ended: its part goes from the line.
  void Ended(const std::string& who);
  // Takes the line off the terminal until the next showing.
  void Clear();
  // Runs `write`, which writes to the terminal the line is on, with the line
  // taken off it, and without a showing in between.
  void Aside(const std::function<void()>& write);

 private:
  using Clock = std::chrono::steady_clock;
  void ClearLocked();
  void WriteLocked();

  std::mutex mutex_;
  std::ostream& stream_;
  const bool terminal_;
  std::vector<std::pair<std::string, std::string>> parts_;  // who, part, by who; guarded by mutex_
  Clock::time_point shown_;                                 // guarded by mutex_
  bool on_screen_ = false;                                  // guarded by mutex_
};

}  // namespace ys007
