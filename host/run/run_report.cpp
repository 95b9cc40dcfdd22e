/*
 * Gathers what one company's archive run did and turns finished reports into text, a summary table
 * and JSON. During the run a RunRecorder takes in steps, saved-row counts and rows kept back,
 * which build the report, and row-by-row calls, which only drive the shared progress line. Finish
 * comes last: it closes the open step, takes the run's part off the line and settles the outcome
 * and the written flag. The writers then work from the RunReport values alone, and that flag
 * decides whether their counts read as done or as what would have been done.
 */
#include "host/run/run_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/exit_status.h"

namespace ys007 {
namespace {

// The pair's name: the live table's, in upper case; a history table is
// named after its live table with "ls" behind it, in either case.
std::string PairKey(std::string_view table, bool& history) {
  std::string key(table);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // "dys002ls" becomes "DYS002LS", is marked as history and is cut to "DYS002", the key its live
  // table gives. A name must be longer than the suffix, so a table called just "ls" counts as live
  // and the key does not end up empty.
  history = key.size() > 2 && key.compare(key.size() - 2, 2, "LS") == 0;
  if (history) key.resize(key.size() - 2);
  return key;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// With `right` the text is right-aligned, the spaces going in front. A text as wide as the column
// or wider is returned uncut, so a long name pushes its row out of line rather than losing
// characters; that early return also keeps the subtraction below from wrapping around.
std::string Padded(std::string text, std::size_t width, bool right) {
  // Table names and counts are ASCII, so bytes are columns.
  if (text.size() >= width) return text;
  std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

std::int64_t TotalDeleted(const RunReport& r) {
  std::int64_t n = 0;
  for (const PairCount& p : r.pairs) n += p.deleted;
  return n;
}
std::int64_t TotalInserted(const RunReport& r) {
  std::int64_t n = 0;
  for (const PairCount& p : r.pairs) n += p.inserted;
  return n;
}

// A count of a run that wrote nothing, in the summary: in parentheses, as
// what would have moved.
std::string SummaryCount(std::int64_t count, bool plain) {
  // With 12 rows, a plain count gives "12" and any other "(12)".
  return plain ? std::to_string(count) : "(" + std::to_string(count) + ")";
}

}  // namespace

// Counts deletions only: a moved row is also inserted into the history table, and adding both
// would count it twice.
std::string MovedInWords(const RunReport& report, bool preview) {
  const std::string rows = std::to_string(TotalDeleted(report)) + " rows";
  if (report.written) return rows + " moved from the live tables";
  if (preview) return rows + " would move";
  return "nothing was written; " + rows + " would have moved";
}

// The preview wording applies only to success and plain failure; the other outcomes read the same
// in either mode.
std::string OutcomeOf(int exit_status, bool preview) {
  switch (exit_status) {
    case kExitSucceeded:
      return preview ? "preview: would commit" : "committed";
    case kExitFailed:
      return preview ? "preview: would fail" : "rolled back";
    case kExitCouldNotStart:
      return "could not start";
    case kExitInterruptedBySigint:
    case kExitInterruptedBySigterm:
      return "interrupted, rolled back";
    default:
      return "runtime error, rolled back";
  }
}

// `progress` may be null, and then no progress is shown; otherwise it must outlive the recorder's
// use of it. step_started_ is copied from started_, so started_ has to be declared first in the
// class, since members are initialised in declaration order.
RunRecorder::RunRecorder(std::string company, ProgressLine* progress)
    : started_(Clock::now()), step_started_(started_), progress_(progress) {
  report_.company = std::move(company);
}

void RunRecorder::EndStep(Clock::time_point now) {
  // With no step open nothing is recorded and only the step clock restarts. Time before the first
  // step therefore counts in the run's total but in no step, and the steps can add up to less than
  // "all".
  if (step_) report_.steps.push_back({*step_, std::chrono::duration<double>(now - step_started_).count()});
  step_started_ = now;
}

void RunRecorder::StepBegins(std::string_view step) {
  EndStep(Clock::now());
  step_ = std::string(step);
  // The counts on the progress line are those of the current step, so each step starts again from
  // zero. The saved-row counts in report_.pairs run through the whole run and are left alone.
  read_ = moved_ = 0;
  walked_table_.clear();
  walked_ = walk_read_ = 0;
  ShowProgress();
}

// Finds the pair that `table` belongs to, whichever of its two tables was saved first, and sets
// `history` for the caller. A new pair comes back with both names empty; RowsSaved must fill one
// in, or the next search could not match it.
PairCount& RunRecorder::PairOf(std::string_view table, bool& history) {
  const std::string key = PairKey(table, history);
  for (PairCount& p : report_.pairs) {
    bool unused = false;
    // Either name gives the same key, so the history name serves while the live table has not been
    // saved.
    if (PairKey(p.live.empty() ? p.history : p.live, unused) == key) return p;
  }
  return report_.pairs.emplace_back();
}

void RunRecorder::RowsSaved(std::string_view table, std::int64_t deleted, std::int64_t inserted) {
  bool history = false;
  PairCount& pair = PairOf(table, history);
  (history ? pair.history : pair.live) = std::string(table);
  // The archive deletes only from live tables and inserts only into history
  // tables, so the pair's deletions are its live table's and its insertions
  // its history table's.
  pair.deleted += deleted;
  pair.inserted += inserted;
}

// Looking at the clock for every row would cost more than the row: the
// progress line is considered every 1024 rows.
void RunRecorder::RowRead() {
  if (++read_ % 1024 == 0) ShowProgress();
}

void RunRecorder::RowDeleted() {
  // The clock for the moving rate starts at the step's first deletion, and is read only when there
  // is a line to show it on.
  if (moved_ == 0 && progress_) first_moved_ = Clock::now();
  if (++moved_ % 1024 == 0) ShowProgress();
}

void RunRecorder::RowsExamined(std::string_view table, std::int64_t examined, std::int64_t read) {
  if (!progress_) return;
  if (walked_table_ != table) walked_table_ = std::string(table);
  walked_ = examined;
  walk_read_ = read;
  // The second condition lets the final count through when the total is no multiple of 1024: a
  // walk of 1500 rows is considered at 1024 and again at 1500.
  if (examined % 1024 == 0 || examined == read) ShowProgress();
}

void RunRecorder::RowKeptBack(std::string_view table, std::string_view key, std::string_view reason) {
  report_.kept_back.push_back({std::string(table), std::string(key), std::string(reason)});
}

void RunRecorder::ShowProgress() {
  if (!progress_) return;
  std::string part = "company " + report_.company + ", " + step_.value_or("starting");
  if (read_ > 0) part += ", " + std::to_string(read_) + " rows read";
  if (walk_read_ > 0)
    part += ", " + std::to_string(walked_) + " of " + std::to_string(walk_read_) + " in " + walked_table_ + " examined";
  // A row moves by its deletion from the live table (its copy's insertion
  // is the other half of the same move), so each moved row counts once.
  if (moved_ > 0) {
    part += ", " + std::to_string(moved_) + " rows moved";
    // The rate of the moving itself, the reads before it left out.
    const double seconds = std::chrono::duration<double>(Clock::now() - first_moved_).count();
    // Too short a time gives a wild rate, or a division by zero, so none is shown until 0.2
    // seconds have passed. After that, 2048 rows in 0.5 seconds show as "(4096/s)".
    if (seconds > 0.2)
      part += " (" + std::to_string(static_cast<std::int64_t>(static_cast<double>(moved_) / seconds)) + "/s)";
  }
  // The company is the key of this run's part, and Finish must pass the same one to Ended for the
  // part to go away.
  progress_->Show(report_.company, std::move(part));
}

void RunRecorder::ClearProgress() {
  if (progress_) progress_->Clear();
}

RunReport RunRecorder::Finish(int exit_status, bool preview, std::optional<std::string> message) {
  // One reading of the clock ends both the last step and the run, so the two times agree.
  const Clock::time_point now = Clock::now();
  EndStep(now);
  step_.reset();
  if (progress_) progress_->Ended(report_.company);
  report_.exit_status = exit_status;
  report_.outcome = OutcomeOf(exit_status, preview);
  // A preview that succeeds is still not written, which is what makes the writers say "would
  // delete" for it.
  report_.written = exit_status == kExitSucceeded && !preview;
  report_.message = std::move(message);
  report_.seconds = std::chrono::duration<double>(now - started_).count();
  return report_;
}

void WriteReport(const RunReport& report, bool preview, std::ostream& out) {
  out << "report of company " << report.company
      << (preview ? " (preview)" : report.written ? "" : " (nothing was written)") << ":\n";
  const char* deleted = report.written ? "deleted" : "would delete";
  const char* inserted = report.written ? "inserted" : "would insert";
  out << "  " << Padded("live table", 12, false) << Padded(deleted, 13, true) << "   "
      << Padded("history table", 14, false) << Padded(inserted, 13, true) << '\n';
  // A pair with only one table saved still gets its row: 5 deletions with no history table saved
  // print "(not saved)" and 0 on that side, then "counts differ".
  for (const PairCount& p : report.pairs) {
    out << "  " << Padded(p.live.empty() ? "(not saved)" : p.live, 12, false)
        << Padded(std::to_string(p.deleted), 13, true) << "   "
        << Padded(p.history.empty() ? "(not saved)" : p.history, 14, false)
        << Padded(std::to_string(p.inserted), 13, true) << (p.deleted != p.inserted ? "   counts differ" : "") << '\n';
  }
  out << "  " << Padded("total", 12, false) << Padded(std::to_string(TotalDeleted(report)), 13, true) << "   "
      << Padded("", 14, false) << Padded(std::to_string(TotalInserted(report)), 13, true) << '\n';
  out << "  kept back: " << report.kept_back.size() << (report.kept_back.size() == 1 ? " row\n" : " rows\n");
  for (const KeptBackRow& k : report.kept_back) out << "    " << k.table << " (" << k.key << "): " << k.reason << '\n';
  out << "  " << Padded("step", 36, false) << Padded("seconds", 9, true) << '\n';
  for (const StepTime& s : report.steps)
    out << "  " << Padded(s.step, 36, false) << Padded(Seconds(s.seconds), 9, true) << '\n';
  out << "  " << Padded("all", 36, false) << Padded(Seconds(report.seconds), 9, true) << '\n';
  out << "  outcome: " << report.outcome;
  if (preview) {
    // A run that could not start has no transaction to speak of, so the rollback is not mentioned.
    if (report.exit_status != kExitCouldNotStart) out << "; rolled back, nothing was changed";
  } else if (!report.written) {
    out << "; " << MovedInWords(report, preview);
  }
  out << " (exit status " << report.exit_status << ")\n";
}

void WriteSummary(const std::vector<RunReport>& reports, bool preview, std::ostream& out) {
  out << "summary of " << reports.size() << " companies" << (preview ? " (preview)" : "") << ":\n";
  out << "  " << Padded("company", 9, false) << Padded("outcome", 28, false) << Padded("deleted", 9, true)
      << Padded("inserted", 10, true) << Padded("kept back", 11, true) << Padded("seconds", 9, true) << '\n';
  std::size_t failed = 0;
  bool unwritten = false;  // a run whose counts are what would have moved
  for (const RunReport& r : reports) {
    // Any status but success counts as failed here, including runs that were interrupted or could
    // not start.
    if (r.exit_status != kExitSucceeded) ++failed;
    // A preview's counts are all what would move, as its heading says.
    const bool plain = r.written || preview;
    // Stays true once one run has set it, so the note explaining the parentheses is printed once,
    // and only if some row uses them.
    unwritten = unwritten || !plain;
    out << "  " << Padded(r.company, 9, false) << Padded(r.outcome, 28, false)
        << Padded(SummaryCount(TotalDeleted(r), plain), 9, true)
        << Padded(SummaryCount(TotalInserted(r), plain), 10, true)
        << Padded(std::to_string(r.kept_back.size()), 11, true) << Padded(Seconds(r.seconds), 9, true) << '\n';
  }
  if (unwritten) out << "  (n): what would have moved; the run rolled back and wrote nothing\n";
  if (failed == 0) {
    out << "every company's run " << (preview ? "would succeed" : "succeeded") << '\n';
  } else {
    out << failed << " of " << reports.size() << " companies' runs " << (preview ? "would fail" : "failed") << '\n';
  }
}

std::string ReportsJson(std::string_view command, bool preview, int exit_status,
                        const std::vector<RunReport>& reports) {
  // ordered_json keeps the keys in the order they are written here, where plain json would sort
  // them. Starting from array() makes an empty list come out as [] and not as null.
  nlohmann::ordered_json runs = nlohmann::ordered_json::array();
  for (const RunReport& r : reports) {
    nlohmann::ordered_json pairs = nlohmann::ordered_json::array(), kept_back = nlohmann::ordered_json::array(),
                           steps = nlohmann::ordered_json::array();
    for (const PairCount& p : r.pairs) {
      // A table that was not saved becomes null, so a reader can tell it from a name.
      pairs.push_back(
          {{"live", p.live.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.live)},
           {"history", p.history.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.history)},
           {"deleted", p.deleted},
           {"inserted", p.inserted}});
    }
    for (const KeptBackRow& k : r.kept_back)
      kept_back.push_back({{"table", k.table}, {"key", k.key}, {"reason", k.reason}});
    for (const StepTime& s : r.steps) steps.push_back({{"step", s.step}, {"seconds", s.seconds}});
    runs.push_back({{"company", r.company},
                    {"outcome", r.outcome},
                    {"written", r.written},
                    {"message", r.message ? nlohmann::ordered_json(*r.message) : nlohmann::ordered_json(nullptr)},
                    {"exit_status", r.exit_status},
                    {"seconds", r.seconds},
                    {"pairs", std::move(pairs)},
                    {"kept_back", std::move(kept_back)},
                    {"steps", std::move(steps)}});
  }
  // The exit status at this level is the one passed in for the whole command; each run carries its
  // own beside its outcome.
  nlohmann::ordered_json document = {
      {"command", command}, {"preview", preview}, {"exit_status", exit_status}, {"runs", std::move(runs)}};
  // Texts the database holds need not be valid UTF-8; they are shown, not refused.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace ys007
