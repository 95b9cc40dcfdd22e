/*
 * Reduces repeated timings to a median and extremes, and formats numbers for display.
 */
#include "bench/support/figures.h"

#include <algorithm>
#include <cstdio>

namespace ys007::bench {

// Taken by value, since sorting must not reorder the caller's timings.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // {5, 1, 9} gives 5; {1, 2, 4, 9} gives (2 + 4) / 2 = 3.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace ys007::bench
