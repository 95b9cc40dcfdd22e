/*
 * Splits one line into tokens and interprets single tokens. The tokenizer keeps quoted strings
 * exactly as written, with their quotes, and UnquotedText later removes what the tokenizer has
 * left in place.
 */
#include "platform/data/definition_line.h"

#include <algorithm>

#include "platform/values/numeric_text.h"

namespace ys007 {
namespace {

// What separates tokens; a carriage return among them, so that a line that
// ends in "\r\n" reads as one that ends in "\n".
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

Result<std::vector<DefinitionToken>> TokenizeDefinitionLine(std::string_view text) {
  std::vector<DefinitionToken> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '#') break;
    DefinitionToken token;
    if (text[i] == '\'') {
      token.quoted = true;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == '\'') {
          // Two quotes in a row belong to the string, so the scan steps over both; a single one
          // closes it. On 'it''s' it passes the pair and stops after the seventh character.
          if (j + 1 < text.size() && text[j + 1] == '\'') {
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        ++j;
      }
      if (!closed) return Status::InvalidArgument("unterminated quoted string");
      if (j < text.size() && !IsSeparator(text[j]) && text[j] != '#') {
        return Status::InvalidArgument("unexpected text after a quoted string");
      }
      token.text = std::string(text.substr(i, j - i));
      i = j;
    } else {
      // A quote inside an unquoted token is an ordinary character, so ab'c is one token; a '#'
      // ends the token, so ab#c yields ab.
      std::size_t j = i;
      while (j < text.size() && !IsSeparator(text[j]) && text[j] != '#') ++j;
      token.text = std::string(text.substr(i, j - i));
      i = j;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool IsIdentifier(std::string_view s) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return letter(c) || IsDigit(c); });
}

std::string UnquotedText(const DefinitionToken& token) {
  if (!token.quoted) return token.text;
  std::string out;
  // The bounds leave out the outer quotes and rely on the tokenizer having found both. The text ''
  // gives an empty string.
  for (std::size_t i = 1; i + 1 < token.text.size(); ++i) {
    out += token.text[i];
    if (token.text[i] == '\'') ++i;  // the second of a doubled quote
  }
  return out;
}

}  // namespace ys007
