// The line syntax shared by the definition texts of the library container:
// row-set definitions (row_set_definition_parser.h) and window objects
// (window_definition_parser.h).
//
// A text is read line by line (definition_reader.h). A '#' outside a quoted string starts a comment
// that runs to the end of the line; blank lines and comment lines have no
// tokens. Tokens are separated by spaces or tabs (a carriage return before the
// newline is ignored); a single-quoted string is one token and doubles a
// quote inside it ('it''s'), and nothing but a space, a tab or a comment may
// follow its closing quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/values/status.h"

namespace ys007 {

struct DefinitionToken {
  std::string text;     // as written; a quoted string keeps its quotes
  bool quoted = false;  // a single-quoted string
};

// The tokens of one line; InvalidArgument naming what is wrong (without the
// line number, which the caller adds).
Result<std::vector<DefinitionToken>> TokenizeDefinitionLine(std::string_view line);

// [A-Za-z_][A-Za-z0-9_]*
bool IsIdentifier(std::string_view s);

// The text of a quoted token without its quotes, doubled quotes made single;
// an unquoted token's text as it stands.
std::string UnquotedText(const DefinitionToken& token);

}  // namespace ys007
