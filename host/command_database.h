// How a command of the command line gets at its database: the timeouts its
// options give, and the connection opened from --db. Each failure's message
// is the sentence the command shows (exit_status.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/database_url.h"
#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007 {

// A whole number of at least `minimum` in `text`, or nullopt.
std::optional<int> NumberAtLeast(const std::string& text, int minimum);

// --busy-timeout's milliseconds; kInvalidArgument when `text` is no such number.
Result<int> BusyTimeout(const std::string& text);

// --connect-timeout's seconds, nullopt when it is not given; kInvalidArgument
// when `text` is no number of seconds.
Result<std::optional<int>> ConnectTimeout(const std::optional<std::string>& text);

// The database `url` names; the failure says that it cannot be opened and why.
Result<std::unique_ptr<Connection>> OpenCommandDatabase(const std::string& url, const DatabaseOptions& options);

}  // namespace ys007
