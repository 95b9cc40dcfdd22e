// The account of one archive or voucher run that the ys007 program gives
// after its message box line: for each table pair the rows deleted from the
// live table and inserted into the history table, as the database counted
// them in the row sets' saves; the rows kept back with their reason; the time
// of each step and of the whole run; and the outcome.
//
// Only a run that committed wrote anything: after a rollback (a failure, a
// runtime error, a signal, a preview) the counts are what the saves had
// changed before the rollback undid them, and every form of the report says
// that nothing was written and names them as what would have moved.
//
// RunRecorder gathers it while the run works, as the observer of the host's
// runs (platform/runtime/run_observer.h), and may show the run's progress
// meanwhile, as its part of a progress line (progress_line.h). The report exists as a table for people and as JSON for
// scripts, of this shape (README, "The JSON report"):
//
//   {"command": "archive", "preview": false, "exit_status": 0,
//    "runs": [{"company": "01", "outcome": "committed", "written": true, "message": "数据转储成功!",
//              "exit_status": 0, "seconds": 0.05,
//              "pairs": [{"live": "DYS002", "history": "DYS002ls", "deleted": 17, "inserted": 17}],
//              "kept_back": [{"table": "DYS017", "key": "CGSH='01', CPJH='P1'", "reason": "..."}],
//              "steps": [{"step": "balances DYS002", "seconds": 0.01}]}]}
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kept_back_row.h"
#include "host/run/progress_line.h"
#include "platform/runtime/run_observer.h"

namespace ys007 {

struct PairCount {
  std::string live;           // empty when the live table's row set was not saved
  std::string history;        // empty when the history table's row set was not saved
  std::int64_t deleted = 0;   // from the live table
  std::int64_t inserted = 0;  // into the history table
};

struct StepTime {
  std::string step;
  double seconds = 0;
};

struct RunReport {
  std::string company;
  std::string outcome;                 // "committed", "rolled back", "preview: would commit", ... (OutcomeOf)
  bool written = false;                // committed: the counts stand; otherwise nothing of the run was written
  std::optional<std::string> message;  // the message box's text; none after a runtime error
  int exit_status = 0;
  double seconds = 0;
  std::vector<PairCount> pairs;  // in the order of their first save
  std::vector<KeptBackRow> kept_back;
  std::vector<StepTime> steps;
};

// How a run's outcome is named in a report, from its exit status
// (host/exit_status.h) and whether it was a preview.
std::string OutcomeOf(int exit_status, bool preview);

// The rows the run took from the live tables, in words that say whether they
// moved: "93 rows moved from the live tables" after a commit, "93 rows would
// move" in a preview, else "nothing was written; 93 rows would have moved".
std::string MovedInWords(const RunReport& report, bool preview);

class RunRecorder final : public RunObserver {
 public:
  // The run starts now. With `progress`, the run's part of that line tells
  // how far it has got ("company 01, balances DYS002, 3072 rows read").
  explicit RunRecorder(std::string company, ProgressLine* progress = nullptr);

  void StepBegins(std::string_view step) override;
  void RowsSaved(std::string_view table, std::int64_t deleted, std::int64_t inserted) override;
  void RowRead() override;
  void RowDeleted() override;
  void RowsExamined(std::string_view table, std::int64_t examined, std::int64_t read) override;
  void RowKeptBack(std::string_view table, std::string_view key, std::string_view reason) override;

  // Takes the progress line off the terminal until the next showing.
  void ClearProgress();
  // The run has ended with `exit_status`: the report of it.
  RunReport Finish(int exit_status, bool preview, std::optional<std::string> message);

 private:
  using Clock = std::chrono::steady_clock;
  void EndStep(Clock::time_point now);
  PairCount& PairOf(std::string_view table, bool& history);
  // Gives the progress line the run's part.
  void ShowProgress();

  RunReport report_;
  Clock::time_point started_, step_started_;
  std::optional<std::string> step_;
  ProgressLine* progress_;
  // Of the step, for its progress line.
  std::int64_t read_ = 0, moved_ = 0;
  Clock::time_point first_moved_;
  std::string walked_table_;
  std::int64_t walked_ = 0, walk_read_ = 0;
};

// The report as a table, for people.
void WriteReport(const RunReport& report, bool preview, std::ostream& out);
// One line per company of an --all-companies run, and the verdict; the
// counts of a run that wrote nothing in parentheses.
void WriteSummary(const std::vector<RunReport>& reports, bool preview, std::ostream& out);
// The reports as the JSON document above; `exit_status` is the program's.
std::string ReportsJson(std::string_view command, bool preview, int exit_status, const std::vector<RunReport>& reports);

}  // namespace ys007
