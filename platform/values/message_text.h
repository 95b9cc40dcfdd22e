// How a value taken from the database or a person is shown inside an error
// message: in single quotes, so that blanks at either end stay visible, and
// readable as the person who typed it would read it.
//
//   in the text                                shown as
//   a quote '                                  '' (doubled, as SQL writes it)
//   well-formed UTF-8 (ASCII, 记, 😀)           as it is
//   a control character (U+0000..U+001F,       each of its bytes as \xNN
//   U+007F, U+0080..U+009F)
//   a byte that starts no well-formed          \xNN, and the next byte is
//   sequence: a stray continuation byte, a     looked at afresh
//   sequence cut short, an overlong form, a
//   surrogate, a code point beyond U+10FFFF,
//   GBK text
//
// A long text is cut after its first 64 characters (a stray byte counts as
// one), never inside a sequence, with "..." before the closing quote:
// 'abc...'. The message is then UTF-8 whatever the text held, and a key never
// breaks a message's line.
#pragma once

#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace ys007 {

std::string QuotedForMessage(std::string_view text);

// A typed value: a text quoted as above, anything else (null included) in its
// plain form.
std::string ValueForMessage(const Value& value);

}  // namespace ys007
