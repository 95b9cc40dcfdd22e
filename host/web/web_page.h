// The page of `ys007 serve` (web_server.h): its HTML, style sheet and
// script (page.html, page.css, page.js beside this file), embedded in the
// program when it is built so that the page loads nothing from anywhere
// else. The page draws the main frame and the archive window from the layout
// the server sends (GET /api/window) and keeps no layout of its own. It has
// no inline script or style: the Content-Security-Policy (default-src
// 'self') would refuse them, and is meant to.
#pragma once

#include <string_view>

namespace ys007 {

std::string_view WebPageHtml();
std::string_view WebPageCss();
std::string_view WebPageScript();

}  // namespace ys007
