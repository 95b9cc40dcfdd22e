/*
 * Walks a text line by line, numbers every line, blank ones included, and passes those with tokens
 * to the callback, whose failure is returned unchanged; a callback gets the common error form by
 * calling Error itself.
 */
#include "platform/data/definition_reader.h"

#include <algorithm>

namespace ys007 {

Result<int> DefinitionReader::Read(std::string_view text,
                                   const std::function<Status(const DefinitionLine&)>& on_line) const {
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    Result<std::vector<DefinitionToken>> tokens = TokenizeDefinitionLine(text.substr(pos, end - pos));
    if (!tokens.ok()) return Error(number, tokens.status().message());
    if (!tokens->empty()) {
      DefinitionLine line;
      line.number = number;
      line.tokens = std::move(tokens).value();
      if (!line.tokens[0].quoted) line.keyword = line.tokens[0].text;
      if (Status s = on_line(line); !s.ok()) return s;
    }
    pos = end + 1;
  }
  // A final newline opens no further line, so "a\nb\n" gives 2; an empty text never enters the
  // loop and gives 1.
  return std::max(number, 1);
}

Status DefinitionReader::Error(int line, std::string_view what) const {
  return Status::InvalidArgument(source_name_ + ":" + std::to_string(line) + ": " + std::string(what));
}

}  // namespace ys007
