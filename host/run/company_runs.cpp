#include "host/run/company_runs.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace ys007 {
namespace {

std::string Heading(const std::string& company) { return "company " + company + ":\n"; }

CompanyRuns OneAfterAnother(std::span<const std::string> companies, bool headed, const CompanyRun& run,
                            const InterruptWatch& interrupts, std::ostream& out, std::ostream& err) {
  CompanyRuns runs;
  for (const std::string& company : companies) {
    // A signal between two runs: the next one does not start.
    if (interrupts.signal() != 0) {
      runs.not_started.push_back(company);
      continue;
    }
    if (headed) out << Heading(company);
    runs.reports.push_back(run(company, out, err, false));
  }
  return runs;
}

// What a company's run side by side leaves until its block goes out.
struct Block {
  std::ostringstream out, err;
  std::optional<RunReport> report;  // once the run has ended
  bool skipped = false;             // a signal kept it from starting
  bool ended() const { return report.has_value() || skipped; }
};

class SideBySide {
 public:
  SideBySide(std::span<const std::string> companies, bool headed, const CompanyRun& run,
             const InterruptWatch& interrupts, std::ostream& out, std::ostream& err, ProgressLine* progress)
      : companies_(companies),
        headed_(headed),
        run_(run),
        interrupts_(interrupts),
        out_(out),
        err_(err),
        progress_(progress),
        blocks_(companies.size()) {}

  CompanyRuns Run(int jobs) {
    std::vector<std::thread> workers;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(jobs), companies_.size());
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back([this] { Work(); });
    for (std::thread& worker : workers) worker.join();
    CompanyRuns runs;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i].report) runs.reports.push_back(std::move(*blocks_[i].report));
      if (blocks_[i].skipped) runs.not_started.push_back(companies_[i]);
    }
    return runs;
  }

 private:
  // Takes the next company that has not started, until none is left.
  void Work() {
    for (;;) {
      std::size_t i = 0;
      {
        std::lock_guard lock(mutex_);
        if (next_ == companies_.size()) return;
        i = next_++;
      }
      Block& block = blocks_[i];
      const bool stopped = interrupts_.signal() != 0;
      std::optional<RunReport> report;
      if (!stopped) report = run_(companies_[i], block.out, block.err, true);
      std::lock_guard lock(mutex_);
      block.report = std::move(report);
      block.skipped = stopped;
      WriteEndedBlocks();
    }
  }

  // Every block not yet written whose run, and every run before it, has ended.
  void WriteEndedBlocks() {
    while (written_ < blocks_.size() && blocks_[written_].ended()) {
      const std::string& company = companies_[written_];
      Block& block = blocks_[written_++];
      if (block.skipped) continue;
      const auto write = [&] {
        if (headed_) out_ << Heading(company);
        out_.flush();
        err_ << block.err.str();
        err_.flush();
        out_ << block.out.str();
        out_.flush();
      };
      if (progress_) {
        progress_->Aside(write);
      } else {
        write();
      }
      block.out.str({});
      block.err.str({});
    }
  }

  std::span<const std::string> companies_;
  const bool headed_;
  const CompanyRun& run_;
  const InterruptWatch& interrupts_;
  std::ostream& out_;
  std::ostream& err_;
  ProgressLine* progress_;
  std::mutex mutex_;
  // One per company; a run writes its own streams alone, the rest is guarded by mutex_.
  std::vector<Block> blocks_;
  std::size_t next_ = 0;     // guarded by mutex_
  std::size_t written_ = 0;  // guarded by mutex_
};

}  // namespace

CompanyRuns RunCompanies(std::span<const std::string> companies, int jobs, bool headed, const CompanyRun& run,
                         const InterruptWatch& interrupts, std::ostream& out, std::ostream& err,
                         ProgressLine* progress) {
  if (jobs <= 1 || companies.size() <= 1) return OneAfterAnother(companies, headed, run, interrupts, out, err);
  return SideBySide(companies, headed, run, interrupts, out, err, progress).Run(jobs);
}

}  // namespace ys007
