/*
 * Turns option text into checked numbers and opens the database; a bad timeout or a failed opening
 * is complained of here, so a caller has only to choose its exit status.
 */
#include "host/command_database.h"

#include <charconv>

namespace ys007 {

std::optional<int> NumberAtLeast(const std::string& text, int minimum) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no leading space and may stop early, so the whole text must be used up:
  // "10s", " 10", "" and a number too large for int all give nullopt.
  if (error != std::errc() || end != text.data() + text.size() || value < minimum) return std::nullopt;
  return value;
}

bool ReadConnectTimeout(const std::optional<std::string>& text, DatabaseOptions& database, std::ostream& err) {
  if (!text) return true;
  database.connect_timeout_s = NumberAtLeast(*text, 1);
  if (!database.connect_timeout_s) {
    err << "ys007: --connect-timeout takes a number of seconds, 1 or more, not '" << *text << "'\n";
  }
  return database.connect_timeout_s.has_value();
}

Result<std::unique_ptr<Connection>> OpenOrSay(const std::string& url, const DatabaseOptions& options,
                                              std::ostream& err) {
  Result<std::unique_ptr<Connection>> connection = OpenDatabase(url, options);
  if (!connection.ok()) err << "ys007: cannot open the database: " << connection.status().message() << "\n";
  return connection;
}

}  // namespace ys007
