#include "host/web/kept_back_words.h"

#include <array>
#include <regex>

namespace ys007 {
namespace {

// One English form and its Chinese, with $1, $2 ... for the parts it keeps.
// A part that holds a value (quoted as the messages quote it) is matched up
// to the words that follow it.
struct Form {
  std::regex english;
  const char* chinese;
};

const std::array<Form, 7>& Forms() {
  static const std::array<Form, 7> kForms = {{
      {std::regex(R"(^(\S+) holds (.+), and (\S+) has no column for it$)"), "$1 的值为 $2，而 $3 没有可存放它的列"},
      // The column's type as its table declares it may hold blanks ("character varying(2)"), and
      // a declaration that shows no length follows the definition's own type in parentheses.
      {std::regex(R"(^(\S+) (.+) takes (\d+) bytes as text, more than (\S+) (.+) holds \(declared (.+)\)$)"),
       "$1 $2 作为文本占 $3 字节，超过 $4 $5 能存放的长度（声明为 $6）"},
      {std::regex(R"(^(\S+) (.+) takes (\d+) bytes as text, more than (\S+) (.+) holds$)"),
       "$1 $2 作为文本占 $3 字节，超过 $4 $5 能存放的长度"},
      // A date that does not read (platform/values/date_time.cpp, stored_value_conversion.cpp).
      {std::regex(R"(^(\S+) (.+) is not a date and time \(expected (.+)\), so its accounting period is unknown$)"),
       "$1 $2 不是日期时间（应为 $3），因此无法确定其会计期间"},
      {std::regex(R"(^(\S+) (.+) is not a date \(expected (.+)\), so its accounting period is unknown$)"),
       "$1 $2 不是日期（应为 $3），因此无法确定其会计期间"},
      {std::regex(R"(^(\S+) (.+) is not a date and time, so its accounting period is unknown$)"),
       "$1 $2 不是日期时间，因此无法确定其会计期间"},
      {std::regex(R"(^(\S+) (.+), so its accounting period is unknown$)"), "$1 $2，因此无法确定其会计期间"},
  }};
  return kForms;
}

}  // namespace

std::string KeptBackReasonInChinese(std::string_view reason) {
  const std::string text(reason);
  for (const Form& form : Forms()) {
    if (std::regex_match(text, form.english)) return std::regex_replace(text, form.english, form.chinese);
  }
  return text;
}

}  // namespace ys007
