// DefinitionReader: what both parsers of the library container's definition
// texts do alike, the row-set definitions' (row_set_definition_parser.h) and
// the windows' (window_definition_parser.h).
//
// It reads a text line by line in the syntax of definition_line.h, passes
// over the lines without tokens, and hands every other line to the parser
// with its number and keyword; a parser says only what a keyword's line
// means. Every error of a definition text has the one form
// "<source name>:<line>: <what is wrong>"; a line that is no sequence of
// tokens fails in that form with what the tokenizer found.
//
// A parser derives from it or holds one; it keeps a copy of the source name
// and nothing of a text, and may be used from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/definition_line.h"
#include "platform/values/status.h"

namespace ys007 {

// A line of a definition text that has tokens.
struct DefinitionLine {
  int number = 0;                       // from 1
  std::string keyword;                  // the first token; empty when that is quoted
  std::vector<DefinitionToken> tokens;  // all of them, the keyword first
};

class DefinitionReader {
 public:
  // `source_name` (a file name) only prefixes the error messages.
  explicit DefinitionReader(std::string_view source_name) : source_name_(source_name) {}

  // Calls `on_line` with each line that has tokens, in order, and stops at
  // the first failure, which it returns. On success returns the number of
  // the text's last line, at least 1: errors about the text as a whole (a
  // line it lacks) name that line.
  Result<int> Read(std::string_view text, const std::function<Status(const DefinitionLine&)>& on_line) const;

  // InvalidArgument "<source name>:<line>: <what>".
  Status Error(int line, std::string_view what) const;

 private:
  std::string source_name_;
};

}  // namespace ys007
