// What the archive benchmark measured in each scenario, and how it shows it:
// a table on standard output and every figure as JSON.
//
// The growth compares the first scenario (the live rows with empty history)
// with the one of a tenth of them: how much longer each side took for how
// many more rows moved, and the bytes per further moved row, the growth of
// the archive's peak resident memory divided by the growth in rows moved by
// the company that moves the most (the memory of the other companies' runs
// is never larger than that of the largest).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ys007::bench {

struct Scenario {
  std::string label;
  std::string source;  // database name
  std::int64_t live_rows = 0;
  std::int64_t history_rows = 0;
  bool never_analysed = false;  // its copies must come without statistics
};

struct Side {
  std::vector<double> seconds;              // per repetition, all companies
  std::map<std::string, long> max_rss_kib;  // per company, the most of any repetition
};

struct ScenarioResult {
  Scenario scenario;
  Side archive;
  Side set_based;
  std::map<std::string, std::int64_t> moved_by_company;
  std::map<std::string, std::int64_t> moved_by_table;
  std::map<std::string, std::vector<double>> set_based_step_seconds;  // per repetition, all companies
  std::map<std::string, std::vector<double>> archive_step_seconds;    // the same, from the program's report
  int comparisons = 0;
  int agreements = 0;
  std::vector<std::string> problems;

  double Ratio() const;
  std::int64_t Moved() const;
  // The company that moves the most rows; empty when none moved any.
  std::string LargestCompany() const;
  // Peak memory of the run of the company that moves the most rows, per row it moves.
  std::pair<long, double> MemoryOfLargestRun(const Side& side) const;
};

// From a tenth of the live rows to all of them.
struct Growth {
  std::int64_t tenth_moved = 0;
  std::int64_t whole_moved = 0;
  double archive_time = 0;    // the whole's median time / the tenth's
  double set_based_time = 0;
  std::string company;        // the one that moves the most rows in the whole
  std::int64_t tenth_company_moved = 0;
  std::int64_t whole_company_moved = 0;
  long tenth_rss_kib = 0;     // the archive's peak for that company
  long whole_rss_kib = 0;
  double bytes_per_further_moved_row = 0;
};

// The growth from the scenario labelled "one tenth" to the first one, if
// there is such a scenario besides the first.
std::optional<Growth> GrowthOf(const std::vector<ScenarioResult>& results);

struct ReportHeading {
  std::string engine;
  std::string ledger;
  std::string mix;
  std::uint64_t seed = 1;
  int repetitions = 0;
  std::vector<std::string> steps;
  std::vector<std::string> companies;
};

void PrintReport(const ReportHeading& heading, const std::vector<ScenarioResult>& results, std::ostream& out);
void WriteJsonReport(const ReportHeading& heading, const std::vector<ScenarioResult>& results, std::ostream& out);

}  // namespace ys007::bench
