// The page of `ys007 serve` (web_server.h): its HTML, style sheet and
// script, embedded in the program so that the page loads nothing from
// anywhere else. The page draws the main frame and the archive window from
// the layout the server sends (GET /api/window) and keeps no layout of its
// own.
#pragma once

#include <string_view>

namespace ys007 {

std::string_view WebPageHtml();
std::string_view WebPageCss();
std::string_view WebPageScript();

}  // namespace ys007
