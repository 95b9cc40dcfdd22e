#include "platform/data/sqlite/trigger_text.h"

#include <cstddef>

#include "platform/data/row_set_definition.h"

namespace ys007 {
namespace {

struct Token {
  std::string text;  // unquoted
  bool quoted = false;
  bool word = false;  // a bare word or a quoted name or string
};

bool WordByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u >= 0x80;
}

std::vector<Token> Tokens(std::string_view sql) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '"' || c == '\'' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      Token token{{}, true, true};
      ++i;
      while (i < sql.size()) {
        if (sql[i] == close) {
          // A doubled quote is one quote inside; brackets have no escape.
          if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
            token.text += close;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token.text += sql[i++];
      }
      tokens.push_back(std::move(token));
    } else if (WordByte(c)) {
      Token token{{}, false, true};
      while (i < sql.size() && WordByte(sql[i])) token.text += sql[i++];
      tokens.push_back(std::move(token));
    } else {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') tokens.push_back({std::string(1, c), false, false});
      ++i;
    }
  }
  return tokens;
}

bool Keyword(const Token& token, std::string_view keyword) { return !token.quoted && SameName(token.text, keyword); }

}  // namespace

TriggerText ReadTriggerText(std::string_view sql) {
  const std::vector<Token> tokens = Tokens(sql);
  TriggerText read;
  // CREATE [TEMP] TRIGGER [IF NOT EXISTS] name [BEFORE|AFTER|INSTEAD OF]
  // event [OF columns] ON table: the event is the last of its keywords
  // before the first ON, whatever the trigger is named.
  std::size_t on = 0;
  while (on < tokens.size() && !Keyword(tokens[on], "on")) ++on;
  std::size_t body = 0;
  if (on < tokens.size()) {
    for (std::size_t i = 0; i < on; ++i) {
      for (const char* event : {"delete", "insert", "update"}) {
        if (Keyword(tokens[i], event)) read.event = event;
      }
    }
    // The table, which may be named with its schema.
    body = on + 2;
    if (body < tokens.size() && tokens[body].text == "." && !tokens[body].quoted) body += 2;
  }
  if (read.event.empty()) body = 0;  // not read as a trigger: every name counts
  for (std::size_t i = body; i < tokens.size(); ++i) {
    if (tokens[i].word) read.names.push_back(tokens[i].text);
  }
  return read;
}

}  // namespace ys007
