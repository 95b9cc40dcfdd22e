/*
 * Turns the measured scenarios into derived figures and writes them twice, as an aligned text
 * table and as JSON. Both writers take their ratios, moved rows and memory figures from the same
 * ScenarioResult methods and from GrowthOf, so the two outputs agree apart from rounding. The
 * results are only read. Their order matters to GrowthOf, which takes the first as the whole and
 * the last as the tenth.
 */
#include "bench/support/scenario_report.h"

#include <algorithm>
#include <cstdio>

#include "bench/support/figures.h"

namespace ys007::bench {
namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // An escape is six characters and a terminator, so eight bytes are enough. The cast in the
      // test above matters where char is signed: a UTF-8 byte would be negative there and be taken
      // for a control character.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The separator goes before every element but the first, so an empty vector gives "[]".
std::string JsonNumbers(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + Fixed(v[i], 4);
  return out + "]";
}

std::string JsonStrings(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + JsonString(v[i]);
  return out + "]";
}

// `render` turns one value into JSON text, so the same function serves row counts and lists of
// seconds. The keys come out in the map's sorted order, which keeps the output of two runs
// comparable.
template <typename Value, typename Render>
std::string JsonObject(const std::map<std::string, Value>& entries, Render render) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : entries) {
    out += (first ? "" : ", ") + JsonString(key) + ": " + render(value);
    first = false;
  }
  return out + "}";
}

// "1.96 [1.90-2.01]": the median with the least and the most.
std::string Spread(const std::vector<double>& v) {
  return Fixed(Median(v), 2) + " [" + Fixed(Min(v), 2) + "-" + Fixed(Max(v), 2) + "]";
}

// The floor under the divisor keeps a zero time or count from giving infinity or NaN, neither of
// which JSON can hold: 2 / 0 becomes 2e9, and 0 / 0 becomes 0.
double SafeRatio(double a, double b) { return a / std::max(b, 1e-9); }

}  // namespace

// Above 1 the archive is the slower side: medians of 3.0 s and 2.0 s give 1.5.
double ScenarioResult::Ratio() const { return SafeRatio(Median(archive.seconds), Median(set_based.seconds)); }

std::int64_t ScenarioResult::Moved() const {
  std::int64_t total = 0;
  for (const auto& [company, rows] : moved_by_company) total += rows;
  return total;
}

// On a tie the company that sorts first stays, since a later one must move strictly more: with A
// and B at 500 rows each the answer is A. The at() is reached only once `largest` names an entry
// of the map.
std::string ScenarioResult::LargestCompany() const {
  std::string largest;
  for (const auto& [company, rows] : moved_by_company) {
    if (rows > 0 && (largest.empty() || rows > moved_by_company.at(largest))) largest = company;
  }
  return largest;
}

// The company is chosen by the scenario's moved rows, not by the side's memory, so both sides are
// judged on the same company. The division cannot be by zero, because LargestCompany names only a
// company with more than zero rows. A peak of 102400 KiB for 1048576 moved rows gives 100 bytes
// per row. Without such a company, or without a memory figure for it, both numbers are 0.
std::pair<long, double> ScenarioResult::MemoryOfLargestRun(const Side& side) const {
  const std::string largest = LargestCompany();
  if (largest.empty() || !side.max_rss_kib.count(largest)) return {0, 0};
  const long kib = side.max_rss_kib.at(largest);
  return {kib, static_cast<double>(kib) * 1024.0 / static_cast<double>(moved_by_company.at(largest))};
}

std::optional<Growth> GrowthOf(const std::vector<ScenarioResult>& results) {
  // The size test comes first: it keeps back() off an empty vector and a lone scenario from being
  // compared with itself.
  if (results.size() < 2 || results.back().scenario.label != "one tenth") return std::nullopt;
  const ScenarioResult& whole = results.front();
  const ScenarioResult& tenth = results.back();
  Growth g;
  g.tenth_moved = tenth.Moved();
  g.whole_moved = whole.Moved();
  g.archive_time = SafeRatio(Median(whole.archive.seconds), Median(tenth.archive.seconds));
  g.set_based_time = SafeRatio(Median(whole.set_based.seconds), Median(tenth.set_based.seconds));
  g.company = whole.LargestCompany();
  // With no rows moved in the whole there is no company to follow; the time ratios stand and the
  // memory figures stay 0.
  if (g.company.empty()) return g;
  // The company is the largest of the whole and may be absent from the tenth's maps, so both
  // lookups use find and count an absent entry as 0.
  auto moved_in = [&](const ScenarioResult& r) {
    auto found = r.moved_by_company.find(g.company);
    return found == r.moved_by_company.end() ? std::int64_t{0} : found->second;
  };
  auto rss_in = [&](const ScenarioResult& r) {
    auto found = r.archive.max_rss_kib.find(g.company);
    return found == r.archive.max_rss_kib.end() ? 0L : found->second;
  };
  g.tenth_company_moved = moved_in(tenth);
  g.whole_company_moved = moved_in(whole);
  g.tenth_rss_kib = rss_in(tenth);
  g.whole_rss_kib = rss_in(whole);
  // Taking differences cancels the memory the process needs whatever the number of rows. From
  // 10000 to 110000 rows and from 50000 to 60000 KiB, that is 10000 * 1024 / 100000 = 102.4 bytes
  // per further row. When the whole moved no more rows than the tenth, the figure stays 0.
  const std::int64_t further = g.whole_company_moved - g.tenth_company_moved;
  if (further > 0) {
    g.bytes_per_further_moved_row =
        static_cast<double>(g.whole_rss_kib - g.tenth_rss_kib) * 1024.0 / static_cast<double>(further);
  }
  return g;
}

// Writes the heading, one table line per scenario, the times per step, the growth if GrowthOf
// finds one, and the problems last, so that they end the output.
void PrintReport(const ReportHeading& heading, const std::vector<ScenarioResult>& results, std::ostream& out) {
  std::string steps, companies;
  for (const std::string& step : heading.steps) steps += " " + step;
  for (const std::string& c : heading.companies) companies += " " + c;
  out << "\nys007 archive against set-based SQL: " << heading.engine << ", ledger " << heading.ledger << ", mix "
      << heading.mix << ", seed " << heading.seed << ", steps" << steps << ", companies" << companies << ", "
      << heading.repetitions << " repetitions\n\n";
  // One buffer serves the heading line and every row; snprintf cuts a line that is too long
  // instead of writing past the end.
  char line[512];
  std::snprintf(line, sizeof line, "%-16s %10s %10s %9s %24s %24s %6s %9s %9s %10s\n", "scenario", "live rows",
                "history", "moved", "archive s med [min-max]", "set-based s med [min-max]", "ratio", "RSS MiB",
                "B/moved", "same rows");
  out << line;
  for (const ScenarioResult& r : results) {
    const auto [kib, per_row] = r.MemoryOfLargestRun(r.archive);
    // The column widths must match those of the heading above. They are minimum widths, so a label
    // of more than 16 characters pushes the rest of its row to the right. The strings behind the
    // c_str() calls are temporaries that live until the end of this statement.
    std::snprintf(line, sizeof line, "%-16s %10lld %10lld %9lld %24s %24s %6.2f %9.1f %9.0f %10s\n",
                  r.scenario.label.c_str(), static_cast<long long>(r.scenario.live_rows),
                  static_cast<long long>(r.scenario.history_rows), static_cast<long long>(r.Moved()),
                  Spread(r.archive.seconds).c_str(), Spread(r.set_based.seconds).c_str(), r.Ratio(),
                  static_cast<double>(kib) / 1024.0, per_row,
                  (std::to_string(r.agreements) + " of " + std::to_string(r.comparisons)).c_str());
    out << line;
  }
  out << "\nratio: median archive time / median set-based time. RSS and B/moved: peak resident memory of the "
         "archive process of the company that moves the most rows, and per row it moves.\n";
  out << "time per step, median [min-max] of the repetitions, all companies (archive: from its report; the "
         "baseline's commit is in its last step):\n";
  // Follows the order of heading.steps, with "commit" added, because the map itself would give the
  // names alphabetically. A name without times is passed over, and a step in the map that the
  // heading lacks is not printed.
  const auto print_steps = [&](const std::map<std::string, std::vector<double>>& seconds_by_step) {
    std::vector<std::string> names = heading.steps;
    names.emplace_back("commit");
    for (const std::string& name : names) {
      auto found = seconds_by_step.find(name);
      if (found != seconds_by_step.end()) out << " " << name << " " << Spread(found->second) << " s";
    }
    out << "\n";
  };
  for (const ScenarioResult& r : results) {
    out << "  " << r.scenario.label << ", archive:  ";
    print_steps(r.archive_step_seconds);
    out << "  " << r.scenario.label << ", set-based:";
    print_steps(r.set_based_step_seconds);
  }
  if (std::optional<Growth> g = GrowthOf(results)) {
    out << "growth from " << g->tenth_moved << " to " << g->whole_moved << " moved rows (x"
        << Fixed(SafeRatio(static_cast<double>(g->whole_moved), static_cast<double>(g->tenth_moved)), 2)
        << "): archive time x" << Fixed(g->archive_time, 2) << ", set-based time x" << Fixed(g->set_based_time, 2)
        << "\n";
    if (!g->company.empty()) {
      out << "archive peak memory of company " << g->company << " from " << Fixed(static_cast<double>(g->tenth_rss_kib) / 1024.0, 1)
          << " to " << Fixed(static_cast<double>(g->whole_rss_kib) / 1024.0, 1) << " MiB for " << g->tenth_company_moved << " to "
          << g->whole_company_moved << " moved rows: " << Fixed(g->bytes_per_further_moved_row, 0)
          << " bytes per further moved row\n";
    }
  }
  for (const ScenarioResult& r : results) {
    for (const std::string& p : r.problems) out << "PROBLEM (" << r.scenario.label << "): " << p << "\n";
  }
}

// Writes the object by hand, so commas and braces are kept right here. The lists of seconds hold
// every repetition, where the text report shows only the median and the extremes.
void WriteJsonReport(const ReportHeading& heading, const std::vector<ScenarioResult>& results, std::ostream& out) {
  out << "{\n  \"engine\": " << JsonString(heading.engine) << ",\n  \"ledger\": " << JsonString(heading.ledger)
      << ",\n  \"mix\": " << JsonString(heading.mix) << ",\n  \"seed\": " << heading.seed
      << ",\n  \"repetitions\": " << heading.repetitions << ",\n  \"steps\": " << JsonStrings(heading.steps)
      << ",\n  \"companies\": " << JsonStrings(heading.companies) << ",\n  \"scenarios\": [\n";
  // std::to_string is overloaded and cannot be passed to a template by name alone; the lambda
  // fixes the type.
  const auto number = [](std::int64_t rows) { return std::to_string(rows); };
  for (std::size_t i = 0; i < results.size(); ++i) {
    const ScenarioResult& r = results[i];
    const auto [archive_kib, archive_per_row] = r.MemoryOfLargestRun(r.archive);
    const auto [set_kib, set_per_row] = r.MemoryOfLargestRun(r.set_based);
    out << "    {\n      \"label\": " << JsonString(r.scenario.label)
        << ",\n      \"live_rows\": " << r.scenario.live_rows << ",\n      \"history_rows\": " << r.scenario.history_rows
        << ",\n      \"moved_rows\": " << r.Moved()
        << ",\n      \"moved_by_company\": " << JsonObject(r.moved_by_company, number)
        << ",\n      \"moved_by_table\": " << JsonObject(r.moved_by_table, number)
        << ",\n      \"archive_seconds\": " << JsonNumbers(r.archive.seconds)
        << ",\n      \"set_based_seconds\": " << JsonNumbers(r.set_based.seconds)
        << ",\n      \"ratio_of_medians\": " << Fixed(r.Ratio(), 4)
        << ",\n      \"archive_peak_rss_kib\": " << archive_kib
        << ",\n      \"archive_bytes_per_moved_row\": " << Fixed(archive_per_row, 1)
        << ",\n      \"set_based_peak_rss_kib\": " << set_kib
        << ",\n      \"set_based_bytes_per_moved_row\": " << Fixed(set_per_row, 1)
        << ",\n      \"set_based_step_seconds\": " << JsonObject(r.set_based_step_seconds, JsonNumbers)
        << ",\n      \"archive_step_seconds\": " << JsonObject(r.archive_step_seconds, JsonNumbers)
        << ",\n      \"comparisons\": " << r.comparisons << ",\n      \"agreements\": " << r.agreements
        << ",\n      \"problems\": " << JsonStrings(r.problems) << "\n    }" << (i + 1 < results.size() ? "," : "")
        << "\n";
  }
  // No comma or newline follows the array yet: the growth block brings its own leading comma, so
  // the JSON stays valid when GrowthOf returns nothing.
  out << "  ]";
  if (std::optional<Growth> g = GrowthOf(results)) {
    out << ",\n  \"growth\": {\n    \"tenth_moved_rows\": " << g->tenth_moved
        << ",\n    \"whole_moved_rows\": " << g->whole_moved
        << ",\n    \"archive_time_ratio\": " << Fixed(g->archive_time, 4)
        << ",\n    \"set_based_time_ratio\": " << Fixed(g->set_based_time, 4)
        << ",\n    \"largest_company\": " << JsonString(g->company)
        << ",\n    \"tenth_company_moved_rows\": " << g->tenth_company_moved
        << ",\n    \"whole_company_moved_rows\": " << g->whole_company_moved
        << ",\n    \"tenth_archive_peak_rss_kib\": " << g->tenth_rss_kib
        << ",\n    \"whole_archive_peak_rss_kib\": " << g->whole_rss_kib
        << ",\n    \"archive_bytes_per_further_moved_row\": " << Fixed(g->bytes_per_further_moved_row, 1)
        << "\n  }";
  }
  out << "\n}\n";
}

}  // namespace ys007::bench
