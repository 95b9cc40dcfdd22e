// The '?' placeholders of the program's statements, spelled as PostgreSQL
// spells them: $1, $2 ... in order; or, with another prefix, as names that
// stand for the values in a larger statement (ys007_group.p1, ...).
//
// A '?' is a placeholder unless it stands inside
//
//   'text'             a string constant, '' being a quote inside it
//   E'text'            an escape string constant, where a backslash also escapes
//   $tag$text$tag$     a dollar-quoted constant (also $$text$$)
//   "name"             a quoted identifier, "" being a quote inside it
//   -- to line end     a comment
//   /* ... */          a comment, nested ones included
//
// so that a question mark in a value or a name stays what it is. The
// statements of this program never use PostgreSQL's operators that contain
// '?' (those of jsonb and the geometric types); such an operator would be
// taken for a placeholder.
#pragma once

#include <string>
#include <string_view>

namespace ys007 {

struct NumberedStatement {
  std::string sql;
  int placeholders = 0;
};

NumberedStatement NumberPlaceholders(std::string_view sql, std::string_view prefix = "$");

}  // namespace ys007
