// Figures of repeated timings: a benchmark repeats each measurement and
// shows its median with the least and the most, in fixed-point text.
#pragma once

#include <string>
#include <vector>

namespace ys007::bench {

// 0 for no values.
double Median(std::vector<double> v);
double Min(const std::vector<double>& v);
double Max(const std::vector<double>& v);

// `value` with `digits` digits after the point.
std::string Fixed(double value, int digits);

}  // namespace ys007::bench
