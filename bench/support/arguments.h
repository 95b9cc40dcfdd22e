// Arguments: a benchmark's command line, taken apart option by option.
//
// Each option is taken off the list when it is read, so what nobody took at
// the end is an argument the program does not know. Options come as
// "--name value" or as a lone "--flag"; a command, if any, comes first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ys007::bench {

class Arguments {
 public:
  Arguments(int argc, char** argv) : args_(argv + 1, argv + argc) {}

  // The value after `name`, removed from the list.
  std::optional<std::string> Take(const std::string& name);
  bool TakeFlag(const std::string& name);
  // The first argument when it is not an option.
  std::optional<std::string> TakeCommand();
  // What nobody took: an unknown argument.
  const std::vector<std::string>& rest() const { return args_; }

 private:
  std::vector<std::string> args_;
};

// A count written with or without separators ("1000000", "1_000_000",
// "1,000,000"); nullopt for anything else or for more than about 10^13.
std::optional<std::int64_t> Count(const std::string& text);

// The items of a comma-separated list, empty ones left out.
std::vector<std::string> Split(const std::string& list);

}  // namespace ys007::bench
