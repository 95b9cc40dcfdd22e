/*
 * Checks how a text is quoted inside a message: valid UTF-8 is kept, quotes are doubled, and
 * control characters and bytes that are not valid UTF-8 become \x escapes. A text of more than 64
 * characters is cut there and marked with three dots before the closing quote.
 */
#include "platform/values/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ys007 {
namespace {

std::string Times(int count, const std::string& text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Messages showed every byte beyond ASCII escaped, so a key of Chinese text
// read CPZZ='\xe8\xae\xb0' instead of CPZZ='记', and a quote inside a key was
// not told apart from the closing one (CKMDM='11'22').
TEST(MessageTextTest, ShowsValidUtf8AsItIsAndEscapesOnlyWhatCannotBeRead) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // Bytes are escaped one by one, and reading resumes right behind a broken sequence, so in \xe8记
  // only the first byte is escaped. The limit counts characters, not bytes: 64 of 记 are 192 bytes
  // and still whole, and a stray byte counts as one. Some literals are split, as in "\x80" "b",
  // because a hex escape would otherwise take the b as another digit. The text with a NUL passes
  // its length, since a plain C string would end there.
  const Case cases[] = {
      {"ASCII", "K-01", "'K-01'"},
      {"empty", "", "''"},
      {"blanks at both ends", " 01 ", "' 01 '"},
      {"CJK", "记", "'记'"},
      {"CJK among ASCII", "上海电机厂 K1", "'上海电机厂 K1'"},
      {"four bytes", "\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},
      {"no-break space, not a control", "a\xc2\xa0" "b", "'a\xc2\xa0" "b'"},
      {"a quote inside", "11'22", "'11''22'"},
      {"only a quote", "'", "''''"},
      {"a quote beside CJK", "记'", "'记'''"},
      {"invalid bytes", "\xff\xfe", "'\\xff\\xfe'"},
      {"a stray continuation byte", "a\x80" "b", "'a\\x80b'"},
      {"GBK", "\xc4\xe3", "'\\xc4\\xe3'"},
      {"a sequence cut short at the end", "\xe8\xae", "'\\xe8\\xae'"},
      {"a sequence cut short by ASCII", "\xe8\xae" "A", "'\\xe8\\xaeA'"},
      {"a sequence cut short by another", "\xe8记", "'\\xe8记'"},
      {"overlong, two bytes", "\xc0\xaf", "'\\xc0\\xaf'"},
      {"overlong, three bytes", "\xe0\x80\xaf", "'\\xe0\\x80\\xaf'"},
      {"overlong, four bytes", "\xf0\x80\x80\xaf", "'\\xf0\\x80\\x80\\xaf'"},
      {"a surrogate", "\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},
      {"a lead byte no sequence has", "\xf5\x80\x80\x80", "'\\xf5\\x80\\x80\\x80'"},
      {"a line feed", "a\nb", "'a\\x0ab'"},
      {"a tab", "\t", "'\\x09'"},
      {"a NUL", std::string("a\0b", 3), "'a\\x00b'"},
      {"DEL", "\x7f", "'\\x7f'"},
      {"a C1 control", "\xc2\x85", "'\\xc2\\x85'"},
      {"64 characters, whole", Times(64, "a"), "'" + Times(64, "a") + "'"},
      {"a long text cut short", Times(70, "a"), "'" + Times(64, "a") + "...'"},
      {"a long CJK text cut on a character", Times(65, "记"), "'" + Times(64, "记") + "...'"},
      {"the cut beside a sequence", Times(63, "a") + "记记", "'" + Times(63, "a") + "记...'"},
      {"a stray byte counts as one", Times(63, "a") + "\xff" "b", "'" + Times(63, "a") + "\\xff...'"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedForMessage(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace ys007
