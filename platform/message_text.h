// How a value taken from the database or a person is shown inside an error
// message: in single quotes, printable ASCII as it is, every other byte as
// \xNN (so text in any encoding leaves the message plain ASCII), and long
// texts cut short.
#pragma once

#include <string>
#include <string_view>

namespace ys007 {

std::string QuotedForMessage(std::string_view text);

}  // namespace ys007
