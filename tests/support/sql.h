// Small helpers for tests that look into a database with plain SQL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/database.h"

namespace ys007::testing {

// The first column of every row, rendered by SQLite's quote() convention
// of this helper: NULL, integers and reals as digits, text and blobs as is.
std::vector<std::string> Column(Connection& db, std::string_view sql);

// The single integer `sql` returns (a count); fails the test otherwise.
std::int64_t Scalar(Connection& db, std::string_view sql);

// Runs a script and fails the test when it does not succeed.
void Exec(Connection& db, std::string_view sql);

}  // namespace ys007::testing
