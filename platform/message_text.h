// How a value taken from the database or a person is shown inside an error
// message: in single quotes, printable ASCII as it is, every other byte as
// \xNN (so text in any encoding leaves the message plain ASCII), and long
// texts cut short.
#pragma once

#include <string>
#include <string_view>

#include "platform/value.h"

namespace ys007 {

std::string QuotedForMessage(std::string_view text);

// A typed value: a text quoted as above, anything else (null included) in its
// plain form.
std::string ValueForMessage(const Value& value);

}  // namespace ys007
