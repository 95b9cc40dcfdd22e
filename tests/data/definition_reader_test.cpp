// The skeleton both definition parsers read their texts with: which lines
// reach the parser, with which number and keyword, and the form of an error.

#include "platform/data/definition_reader.h"

#include <string>

#include <gtest/gtest.h>

namespace ys007 {
namespace {

TEST(DefinitionReaderTest, HandsOverTheLinesWithTokensAndNamesTheLastLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* lines;  // "<number>:<keyword>" of each line handed over
    std::string outcome;  // the last line's number, or the error message
  } cases[] = {
      {"empty text", "", "", "1"},
      {"blank and comment lines passed over", "a b\n\n   # c\n  'q' x\nlast", "1:a 4: 5:last", "5"},
      {"lines ending in CR LF", "a\r\nb 'x'\r\n", "1:a 2:b", "2"},
      {"a line that is no tokens", "a\nb 'open\nc", "1:a", "src.rowset:2: unterminated quoted string"},
      {"the parser's failure stops the reading", "a\nstop\nc", "1:a 2:stop", "src.rowset:2: stopped"},
  };
  for (const Case& c : cases) {
    const DefinitionReader reader("src.rowset");
    std::string lines;
    Result<int> last = reader.Read(c.text, [&](const DefinitionLine& line) {
      lines += (lines.empty() ? "" : " ") + std::to_string(line.number) + ":" + line.keyword;
      EXPECT_FALSE(line.tokens.empty()) << c.name;
      return line.keyword == "stop" ? reader.Error(line.number, "stopped") : Status::Ok();
    });
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(last.ok() ? std::to_string(*last) : last.status().message(), c.outcome) << c.name;
    if (!last.ok()) {
      EXPECT_EQ(last.status().code(), Status::Code::kInvalidArgument) << c.name;
    }
  }
}

}  // namespace
}  // namespace ys007
