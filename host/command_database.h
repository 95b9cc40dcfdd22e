// How a command of the command line gets at its database: the timeouts its
// options give, and the connection opened from --db, or the complaint the
// command shows on standard error when it cannot be opened.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "host/database_url.h"
#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007 {

// A whole number of at least `minimum` in `text`, or nullopt.
std::optional<int> NumberAtLeast(const std::string& text, int minimum);

// Reads --connect-timeout into `database`; false (with the complaint on `err`) when it is no number of seconds.
bool ReadConnectTimeout(const std::optional<std::string>& text, DatabaseOptions& database, std::ostream& err);

// The database `url` names; its error is also said on `err`.
Result<std::unique_ptr<Connection>> OpenOrSay(const std::string& url, const DatabaseOptions& options,
                                              std::ostream& err);

}  // namespace ys007
