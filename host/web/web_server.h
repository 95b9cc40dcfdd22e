// `ys007 serve`: the archive window of one company in a browser, served over
// HTTP by the web host (web_archive.h) with the page of web_page.h.
//
// Security model (README, "The archive window in a browser"):
//   - it listens on a loopback address unless --listen names another, and
//     then only over TLS (--tls-cert and --tls-key)
//   - the first line on standard output is the address to open with an
//     access token, random for each start (256 bits); the page exchanges it
//     once (POST /api/session) for the page's secret (256 bits), which the
//     server hands out then and never again; the token is spent by it and is
//     never written anywhere else
//   - the page keeps the secret in its tab's sessionStorage, which only its
//     own origin (scheme, host and port) can read, and sends it in the
//     header X-YS007-Token of every request to /api/; no cookie is set:
//     the browser would send a cookie to any port of the host, and let any
//     port overwrite it
//   - every request to /api/ without the secret is refused with 401 and
//     changes nothing; every request that changes something is a POST from
//     the printed address's origin, else 403 (a page of another origin can
//     send no X-YS007-Token either: the server allows no cross-origin request)
//   - on a loopback address, a request whose Host is not the printed
//     address's is refused with 421, so that a name rebound to the loopback
//     reaches nothing; over TLS the certificate binds the name
//   - what a request can make the server hold is bounded (http_server.h)
//   - every response carries Content-Security-Policy: default-src 'self',
//     X-Frame-Options: DENY and X-Content-Type-Options: nosniff
//   - the company is the one given at the start; no request names one
//
//   request                 answer
//   GET  /?token=T          the page while T is unspent; else a page that
//                           says the address was used (401)
//   GET  /                  the page
//   GET  /page.css, /page.js
//   POST /api/session       {"token": T} spends T: {"secret": S}
//   GET  /api/window        the session's window (opened now unless open)
//                           and its layout
//   GET  /api/state         frame title, run going, progress, the last run
//   GET  /api/report.json   the last run's report, as archive --json
//   POST /api/press         "数据转储(&1)": {"preview": true} (rolled back)
//                           or {"preview": false}, nothing else (400);
//                           409 while a run goes, which starts nothing
//   POST /api/exit          "退出(&2)"
//   POST /api/help          ue_help: the help topic's text
//
// None of the reads waits for a run.
//
// The tabs of one browser share its session and its window (a tab opened
// while another has the secret gets it from that one). The session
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

// Serves until a signal comes; the exit status of exit_status.h: 2 when it
// cannot start (said on `err`), else 130 or 143.
int Serve(const ServeOptions& o, InterruptWatch& interrupts, std::ostream& out, std::ostream& err);

}  // namespace ys007
