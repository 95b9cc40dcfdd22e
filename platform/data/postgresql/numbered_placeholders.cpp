#include "platform/data/postgresql/numbered_placeholders.h"

namespace ys007 {
namespace {

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsTagStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The end (one past) of the quoted text that starts at `open`, a quote char;
// `backslash` also lets a backslash escape the next char. An unclosed quote
// runs to the end of the text, where the database will reject it.
std::size_t EndOfQuoted(std::string_view sql, std::size_t open, bool backslash) {
  const char quote = sql[open];
  std::size_t i = open + 1;
  while (i < sql.size()) {
    if (backslash && sql[i] == '\\') {
      i += 2;
    } else if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;  // a doubled quote stands for one
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return sql.size();
}

// The tag ("$tag$" or "$$") of a dollar-quoted constant starting at `i`, or
// an empty view when the '$' starts none (as in a parameter "$1").
std::string_view DollarTag(std::string_view sql, std::size_t i) {
  std::size_t j = i + 1;
  if (j < sql.size() && IsTagStart(sql[j])) {
    while (j < sql.size() && IsIdentifierChar(sql[j]) && sql[j] != '$') ++j;
  }
  if (j < sql.size() && sql[j] == '$') return sql.substr(i, j - i + 1);
  return {};
}

std::size_t EndOfBlockComment(std::string_view sql, std::size_t open) {
  int depth = 0;
  std::size_t i = open;
  while (i + 1 < sql.size()) {
    if (sql[i] == '/' && sql[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (sql[i] == '*' && sql[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      ++i;
    }
  }
  return sql.size();
}

}  // namespace

NumberedStatement NumberPlaceholders(std::string_view sql, std::string_view prefix) {
  NumberedStatement out;
  out.sql.reserve(sql.size() + 16);
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const bool after_identifier = i > 0 && IsIdentifierChar(sql[i - 1]);
    std::size_t end = i + 1;  // one past the piece copied as it stands
    if (c == '?') {
      out.sql += prefix;
      out.sql += std::to_string(++out.placeholders);
      ++i;
      continue;
    }
    if (c == '\'') {
      // E'...' takes backslash escapes, unless the E ends a longer name.
      const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && !(i > 1 && IsIdentifierChar(sql[i - 2]));
      end = EndOfQuoted(sql, i, escapes);
    } else if (c == '"') {
      end = EndOfQuoted(sql, i, false);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      end = sql.find('\n', i);
      end = end == std::string_view::npos ? sql.size() : end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      end = EndOfBlockComment(sql, i);
    } else if (c == '$' && !after_identifier) {
      const std::string_view tag = DollarTag(sql, i);
      if (!tag.empty()) {
        const std::size_t close = sql.find(tag, i + tag.size());
        end = close == std::string_view::npos ? sql.size() : close + tag.size();
      }
    }
    out.sql.append(sql.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace ys007
