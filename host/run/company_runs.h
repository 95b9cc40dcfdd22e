// The runs of a command for several companies, one after another or up to
// N side by side.
//
// Each company's block starts with its heading, "company 01:", unless asked
// for none; the caller's CompanyRun makes the run and writes the rest of the
// block (what its host shows, its report) to the stream it is given and its
// errors and notices to the other. One after another, those are the
// command's own streams, as they always were. Side by side, each run writes
// into buffers of its own, and a company's block goes out whole, its heading,
// then its errors, then the rest, as soon as it and every company before it
// have ended: the output keeps the companies' order whatever order they end
// in, and no two runs' lines are mixed. The progress line is shared
// (progress_line.h).
//
// A signal (the InterruptWatch) starts no further run; the runs under way
// end as their connections were interrupted.
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/run/interrupt_watch.h"
#include "host/run/progress_line.h"
#include "host/run/run_report.h"

namespace ys007 {

// One company's run: its block to `out`, its errors to `err`. `side_by_side`
// says that they are buffers of the run's own, so that nothing the run shows
// meets the progress line on the terminal.
using CompanyRun =
    std::function<RunReport(const std::string& company, std::ostream& out, std::ostream& err, bool side_by_side)>;

struct CompanyRuns {
  std::vector<RunReport> reports;        // of the runs made, in the companies' order
  std::vector<std::string> not_started;  // the companies a signal kept from starting, in their order
};

// Runs `run` for each of `companies`, up to `jobs` at once (1: one after
// another); the companies' blocks go to `out`, with their headings when
// `headed`, and their errors to `err`. `progress`, when there is one, is the
// line on `err` that the runs show on.
CompanyRuns RunCompanies(std::span<const std::string> companies, int jobs, bool headed, const CompanyRun& run,
                         const InterruptWatch& interrupts, std::ostream& out, std::ostream& err,
                         ProgressLine* progress);

}  // namespace ys007
