// The benchmark's growth figures: bytes per further moved row are those of
// the company that moves the most, from a tenth of the ledger to the whole.

#include "bench/support/scenario_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

namespace ys007 {
namespace {

bench::ScenarioResult Measured(const char* label, std::int64_t moved_01, std::int64_t moved_02, long rss_01,
                               long rss_02, double seconds) {
  bench::ScenarioResult r;
  r.scenario.label = label;
  r.moved_by_company = {{"01", moved_01}, {"02", moved_02}};
  r.archive.max_rss_kib = {{"01", rss_01}, {"02", rss_02}};
  r.archive.seconds = {seconds, seconds * 2, seconds / 2};
  r.set_based.seconds = {seconds / 2};
  return r;
}

TEST(ScenarioReportTest, GrowthDividesTheLargestCompanysMemoryGrowthByItsFurtherRows) {
  // Company 02 moves the most in the whole; its memory grew by 10 MiB for
  // 100,000 more rows.
  const std::vector<bench::ScenarioResult> results = {Measured("empty history", 90'000, 110'000, 30'000, 40'000, 8),
                                                      Measured("one tenth", 9'000, 10'000, 29'000, 29'760, 1)};
  std::optional<bench::Growth> g = bench::GrowthOf(results);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->company, "02");
  EXPECT_EQ(g->whole_moved, 200'000);
  EXPECT_EQ(g->tenth_moved, 19'000);
  EXPECT_DOUBLE_EQ(g->archive_time, 8.0);
  EXPECT_DOUBLE_EQ(g->bytes_per_further_moved_row, (40'000 - 29'760) * 1024.0 / 100'000);

  std::ostringstream json;
  bench::WriteJsonReport({}, results, json);
  EXPECT_NE(json.str().find("\"archive_bytes_per_further_moved_row\": 104.9"), std::string::npos) << json.str();

  // Without a tenth there is no growth to tell.
  EXPECT_FALSE(bench::GrowthOf({results.front()}));
}

}  // namespace
}  // namespace ys007
