/*
 * Takes a command line apart by linear search: a hit in Take, TakeFlag or TakeCommand erases its
 * words from args_, so TakeCommand has to run while the command is still at the front.
 */
#include "bench/support/arguments.h"

#include <algorithm>
#include <sstream>

namespace ys007::bench {

std::optional<std::string> Arguments::Take(const std::string& name) {
  // Stops one short of the end, so a name with no value after it is not taken and stays in rest().
  for (std::size_t i = 0; i + 1 < args_.size(); ++i) {
    if (args_[i] == name) {
      std::string value = args_[i + 1];
      args_.erase(args_.begin() + static_cast<std::ptrdiff_t>(i), args_.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return value;
    }
  }
  return std::nullopt;
}

bool Arguments::TakeFlag(const std::string& name) {
  auto found = std::find(args_.begin(), args_.end(), name);
  if (found == args_.end()) return false;
  args_.erase(found);
  return true;
}

std::optional<std::string> Arguments::TakeCommand() {
  if (args_.empty() || args_.front().starts_with("--")) return std::nullopt;
  std::string command = args_.front();
  args_.erase(args_.begin());
  return command;
}

std::optional<std::int64_t> Count(const std::string& text) {
  std::int64_t value = 0;
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c == '_' || c == ',') continue;  // 1_000_000
    // The limit is tested before the digit is added, so the product cannot overflow 64 bits.
    if (c < '0' || c > '9' || value > 1'000'000'000'000) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace ys007::bench
