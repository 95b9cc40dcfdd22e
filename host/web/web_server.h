// `ys007 serve`: the archive window of one company in a browser, served over
// HTTP by the web host (web_archive.h) with the page of web_page.h.
//
// Security model (README, "The archive window in a browser"):
//   - it listens on a loopback address unless --listen names another, and
//     then only over TLS (--tls-cert and --tls-key)
//   - the first line on standard output is the address to open with an
//     access token, random for each start (256 bits); its first use
//     exchanges it for a session cookie (HttpOnly, SameSite=Strict; Secure
//     over TLS) and spends it; it is never written anywhere else
//   - every request without a valid session is refused with 401 and changes
//     nothing; every request that changes something is a POST that carries
//     its session's anti-forgery token (header X-YS007-Token) and an Origin
//     that is the printed address's, else 403
//   - every response carries Content-Security-Policy: default-src 'self',
//     X-Frame-Options: DENY and X-Content-Type-Options: nosniff
//   - the company is the one given at the start; no request names one
//
//   request                 answer
//   GET  /?token=T          the page, and the session cookie (T unspent)
//   GET  /                  the page
//   GET  /page.css, /page.js
//   GET  /api/window        the session's window (opened now unless open),
//                           its layout and the anti-forgery token
//   GET  /api/state         frame title, run going, progress, the last run
//   GET  /api/report.json   the last run's report, as archive --json
//   POST /api/press         "数据转储(&1)" ({"preview": true}: rolled back);
//                           409 while a run goes, which starts nothing
//   POST /api/exit          "退出(&2)"
//   POST /api/help          ue_help: the help topic's text
//
// The tabs of one browser share its session and its window. The session
// ends for the window when none of its pages has asked anything for three
// minutes (each polls /api/state every second while it is open): the window
// is closed then, as if by its host, and opens again for a page that asks.
// SIGINT or SIGTERM stop the server: a run that
// goes is interrupted (rolled back) as on the console, and the command exits
// with 130 or 143.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "host/run/interrupt_watch.h"
#include "host/run/window_run.h"

namespace ys007 {

struct ServeOptions {
  WindowRunOptions run;  // --db, --company, --module, the texts and timeouts
  std::string listen = "127.0.0.1:8017";
  std::string tls_cert, tls_key;
};

struct ListenAddress {
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;      // 0: any free port
  bool loopback = false;
};

// "HOST:PORT" or "[IPv6]:PORT"; nullopt when it is neither.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

// Serves until a signal comes; the exit status of command_line.h: 2 when it
// cannot start (said on `err`), else 130 or 143.
int Serve(const ServeOptions& o, InterruptWatch& interrupts, std::ostream& out, std::ostream& err);

}  // namespace ys007
