/*
 * Turns the timeout options' text into checked numbers and opens the connection that --db names,
 * handing failures back as a Status for the caller to print.
 */
#include "host/command_database.h"

#include <charconv>

namespace ys007 {

std::optional<int> NumberAtLeast(const std::string& text, int minimum) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no leading space and takes no plus sign, and the check on `end` refuses a
  // tail: "500ms" stops at the m and gives nullopt, as do "", "+5" and a number too large for int.
  if (error != std::errc() || end != text.data() + text.size() || value < minimum) return std::nullopt;
  return value;
}

Result<int> BusyTimeout(const std::string& text) {
  std::optional<int> milliseconds = NumberAtLeast(text, 0);
  if (!milliseconds) return Status::InvalidArgument("--busy-timeout takes a number of milliseconds, not '" + text + "'");
  return *milliseconds;
}

Result<std::optional<int>> ConnectTimeout(const std::optional<std::string>& text) {
  if (!text) return std::optional<int>();
  std::optional<int> seconds = NumberAtLeast(*text, 1);
  if (!seconds) return Status::InvalidArgument("--connect-timeout takes a number of seconds, 1 or more, not '" + *text + "'");
  return seconds;
}

Result<std::unique_ptr<Connection>> OpenCommandDatabase(const std::string& url, const DatabaseOptions& options) {
  Result<std::unique_ptr<Connection>> connection = OpenDatabase(url, options);
  if (!connection.ok()) return connection.status().WithContext("cannot open the database");
  return connection;
}

}  // namespace ys007
