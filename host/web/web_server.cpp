#include "host/web/web_server.h"

#include <sys/random.h>

#include <arpa/inet.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "host/command_database.h"
#include "host/exit_status.h"
#include "host/web/http_server.h"
#include "host/web/web_archive.h"
#include "host/web/web_page.h"

namespace ys007 {
namespace {

constexpr const char* kSecretHeader = "X-YS007-Token";
constexpr auto kWindowIdle = std::chrono::minutes(3);

// `bytes` random bytes from the kernel, as hex; empty when it has none to give.
std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop goes on from where the last call
  // stopped.
  while (got < bytes) {
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The bytes are read as unsigned char so that a value of 0x80 or more does not turn into a
  // negative index. Each byte gives two digits, 0xa7 becoming "a7", so 32 bytes make 64
  // characters.
  for (unsigned char c : raw) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Compares secrets in a time that does not tell how much of them matched.
bool SameSecret(const std::string& a, const std::string& b) {
  // Two empty strings do not match, so an absent header or parameter can't pass for a secret.
  // Unequal lengths return early, which tells the length but nothing of the content.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char differ = 0;
  // Differences are gathered with OR and the loop has no early exit, so it takes the same number
  // of steps wherever the first mismatch lies.
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

HttpResponse Json(int status, const nlohmann::json& document) {
  return {status, "application/json", document.dump(), {}};
}

HttpResponse Refuse(int status, const std::string& code, const std::string& message) {
  return Json(status, {{"error", code}, {"message", message}});
}

// What a person sees who opens the printed address a second time: the JSON
// of a refusal would tell them nothing.
HttpResponse UsedAddressPage() {
  return {401, "text/html; charset=utf-8", R"(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>ys007 serve</title></head>
<body>
<h1>这个地址已经用过了</h1>
<p>ys007 serve 每次启动时打印的地址只能打开一次，它已经被打开过（或者不是这次启动打印的地址）。
请回到已经打开它的标签页；或者重新运行 ys007 serve，打开它新打印的地址。</p>
<h1 lang="en">This address was used already</h1>
<p lang="en">The address that ys007 serve prints at each start opens once, and this one has been opened
(or it is not the one this start printed). Go back to the tab that opened it, or run ys007 serve again
and open the address it prints then.</p>
</body>
</html>
)", {}};
}

// The member `name` of `body`, which must be a JSON object with that one
// member and no other; kInvalidArgument, saying why, for anything else. A key
// given twice is refused too: readers differ on which of the two counts.
Result<nlohmann::json> SoleMember(const std::string& body, const std::string& name) {
  std::set<std::string> keys;
  bool twice = false;
  const nlohmann::json document = nlohmann::json::parse(
      body,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && !keys.insert(parsed.get<std::string>()).second)
          twice = true;
        return true;
      },
      false);
  if (document.is_discarded()) return Status::InvalidArgument("the body is not JSON");
  if (!document.is_object()) return Status::InvalidArgument("the body is not a JSON object");
  if (twice) return Status::InvalidArgument("a member is given twice");
  if (document.size() != 1 || !document.contains(name)) {
    return Status::InvalidArgument("the body has one member, \"" + name + "\", and no other");
  }
  return document[name];
}

// A press's body: {"preview": true} or {"preview": false}; kInvalidArgument,
// saying why, for anything else, so that no malformed press starts a run,
// and none that meant a preview starts a real one.
Result<bool> PressPreview(const std::string& body) {
  Result<nlohmann::json> preview = SoleMember(body, "preview");
  if (!preview.ok()) return preview.status();
  if (!preview->is_boolean()) return Status::InvalidArgument("\"preview\" is true or false");
  return preview->get<bool>();
}

struct Session {
  std::string id;  // the session's name for its window (web_archive.h); not the secret
  std::chrono::steady_clock::time_point last_seen;
};

// The sessions of the pages that exchanged the access token, by their secret.
class Sessions {
 public:
  explicit Sessions(std::string access_token) : access_token_(std::move(access_token)) {}

  // Whether `token` is the access token, still unspent.
  bool Unspent(const std::string& token) {
    std::lock_guard lock(mutex_);
    return !spent_ && SameSecret(token, access_token_);
  }
  // The secret of a new session for `token` when it is the unspent access token, which it spends.
  std::optional<std::string> Exchange(const std::string& token) {
    std::lock_guard lock(mutex_);
    if (spent_ || !SameSecret(token, access_token_)) return std::nullopt;
    // The token stays unspent when no secret could be made, so that the page may try again.
    std::string secret = RandomHex(32), id = RandomHex(16);
    if (secret.empty() || id.empty()) return std::nullopt;
    spent_ = true;
    sessions_[secret] = {id, std::chrono::steady_clock::now()};
    return secret;
  }
  // The session whose secret is `secret`, which is seen now; nullopt for no such session.
  std::optional<std::string> Touch(const std::string& secret) {
    std::lock_guard lock(mutex_);
    for (auto& [known, session] : sessions_) {
      if (!SameSecret(secret, known)) continue;
      session.last_seen = std::chrono::steady_clock::now();
      return session.id;
    }
    return std::nullopt;
  }
  // The sessions not seen for `idle`.
  std::vector<std::string> IdleFor(std::chrono::steady_clock::duration idle) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [secret, s] : sessions_) {
      if (now - s.last_seen > idle) ids.push_back(s.id);
    }
    return ids;
  }

 private:
  // Guards the members below: the server's request threads call Exchange and Touch while Serve's
  // loop calls IdleFor.
  std::mutex mutex_;
  std::string access_token_;
  bool spent_ = false;
  // Entries are added only by Exchange, which succeeds at most once, and are not erased. An idle
  // session therefore loses its window but keeps its cookie, and its next request is accepted.
  std::map<std::string, Session> sessions_;
};

HttpResponse AnswerWith(WebArchive::Answer answer, const std::string& company) {
  switch (answer) {
    case WebArchive::Answer::kDone:
      return Json(200, nlohmann::json::object());
    case WebArchive::Answer::kRunGoing:
      return Refuse(409, "run_going", "a run for company " + company + " is going; nothing was started");
    case WebArchive::Answer::kNoWindow:
      return Refuse(409, "no_window", "the archive window is closed");
    case WebArchive::Answer::kFailed:
      break;
  }
  return Refuse(500, "failed", "the window did not do it; the server's log says why");
}

// The requests of one server: who may ask (the security model of
// web_server.h) and what each answer is.
class WebRoutes {
 public:
  WebRoutes(WebArchive& archive, Sessions& sessions, std::string origin, std::optional<std::string> host,
            std::string company, std::ostream& log)
      : archive_(archive),
        sessions_(sessions),
        origin_(std::move(origin)),
        host_(std::move(host)),
        company_(std::move(company)),
        log_(log) {}

  HttpResponse operator()(const HttpRequest& req) const {
    if (host_ && req.Header("Host") != *host_)
      return Refuse(421, "wrong_host", "this server answers to " + *host_ + " only");
    const std::string path = req.Path();
    const bool read = req.method == "GET" || req.method == "HEAD";
    if (read && path == "/") {
      std::optional<std::string> token = req.Query("token");
      if (token && !sessions_.Unspent(*token)) return UsedAddressPage();
      return {200, "text/html; charset=utf-8", std::string(WebPageHtml()), {}};
    }
    if (read && path == "/page.css") return {200, "text/css; charset=utf-8", std::string(WebPageCss()), {}};
    if (read && path == "/page.js") return {200, "text/javascript; charset=utf-8", std::string(WebPageScript()), {}};
    if (!read && (req.method != "POST" || req.Header("Origin") != origin_))
      return Refuse(403, "forbidden", "refused: not from this page");
    if (path == "/api/session" && !read) return Exchange(req);
    std::optional<std::string> session = sessions_.Touch(req.Header(kSecretHeader));
    if (!session) return Refuse(401, "no_session", "no session: open the address ys007 serve printed");
    if (read && path == "/api/window") return Window(*session);
    if (read && path == "/api/state") return {200, "application/json", archive_.StateJson(), {}};
    if (read && path == "/api/report.json") return Report();
    if (!read && path == "/api/press") return Press(req, *session);
    if (!read && path == "/api/exit") return AnswerWith(archive_.PressExit(*session), company_);
    if (!read && path == "/api/help") return Help(*session);
    return Refuse(404, "not_found", "no such request");
  }

 private:
  HttpResponse Exchange(const HttpRequest& req) const {
    Result<nlohmann::json> token = SoleMember(req.body, "token");
    if (!token.ok()) return Refuse(400, "bad_request", token.status().message());
    if (!token->is_string()) return Refuse(400, "bad_request", "\"token\" is a text");
    std::optional<std::string> secret = sessions_.Exchange(token->get<std::string>());
    if (!secret) return Refuse(401, "no_session", "this address's token is wrong or was used already: restart ys007 serve");
    return Json(200, {{"secret", *secret}});
  }

  HttpResponse Window(const std::string& session) const {
    const WebArchive::Answer opened = archive_.OpenWindow(session);
    std::optional<std::string> layout = archive_.WindowJson(session);
    if (!layout) return AnswerWith(opened == WebArchive::Answer::kDone ? WebArchive::Answer::kFailed : opened, company_);
    return {200, "application/json", *layout, {}};
  }

  HttpResponse Report() const {
    std::string report = archive_.ReportJson();
    if (report.empty()) return Refuse(404, "no_report", "no run yet");
    return {200, "application/json", std::move(report),
            {{"Content-Disposition", "attachment; filename=\"ys007-report-" + company_ + ".json\""}}};
  }

  HttpResponse Press(const HttpRequest& req, const std::string& session) const {
    const Result<bool> preview = PressPreview(req.body);
    if (!preview.ok()) return Refuse(400, "bad_press", "nothing was started: " + preview.status().message());
    int sequence = 0;
    const WebArchive::Answer answer = archive_.Press(session, *preview, &sequence);
    if (answer == WebArchive::Answer::kRunGoing) log_ << "ys007: a press while a run goes was refused\n";
    if (answer != WebArchive::Answer::kDone) return AnswerWith(answer, company_);
    // The page waits for this run by its number: a poll may see it end before this answer arrives.
    return Json(200, {{"sequence", sequence}});
  }

  HttpResponse Help(const std::string& session) const {
    std::map<std::string, std::string> text;  // by language
    const WebArchive::Answer answer = archive_.Help(session, text);
    if (answer != WebArchive::Answer::kDone) return AnswerWith(answer, company_);
    return Json(200, {{"text", text}});
  }

  WebArchive& archive_;
  Sessions& sessions_;
  std::string origin_;
  std::optional<std::string> host_;  // what Host must say; any when nullopt
  std::string company_;
  std::ostream& log_;
};

// What serve's options come to once checked: where to listen, whether over
// TLS, and how to open the database.
struct ServeSettings {
  ListenAddress listen;
  bool tls = false;
  DatabaseOptions database;
};

Result<ServeSettings> CheckedSettings(const ServeOptions& o) {
  if (o.run.db.empty() || o.run.company.empty()) {
    return Status::InvalidArgument("serve needs --db URL (or YS007_DB) and --company CODE (see ys007 serve --help)");
  }
  std::optional<ListenAddress> listen = ParseListenAddress(o.listen);
  if (!listen) return Status::InvalidArgument("--listen takes HOST:PORT or [IPv6]:PORT, not '" + o.listen + "'");
  const bool tls = !o.tls_cert.empty() || !o.tls_key.empty();
  if (tls && (o.tls_cert.empty() || o.tls_key.empty())) return Status::InvalidArgument("give both --tls-cert and --tls-key");
  // Anyone who can reach another address could read the token off the wire.
  if (!listen->loopback && !tls) {
    return Status::InvalidArgument("serve listens on " + listen->host +
                                   " only over TLS: give --tls-cert and --tls-key, or listen on a loopback address "
                                   "such as 127.0.0.1");
  }
  Result<DatabaseOptions> database = RunDatabaseOptions(o.run);
  if (!database.ok()) return database.status();
  return ServeSettings{*listen, tls, std::move(database).value()};
}

// Where the server answers once it listens on `port`: "HOST:PORT", and the
// origin the page's requests come from.
struct ServedAt {
  std::string authority, origin;
};

ServedAt ServedAtPort(const ServeSettings& settings, int port) {
  const std::string& host = settings.listen.host;
  const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::string authority = shown_host + ":" + std::to_string(port);
  return {authority, std::string(settings.tls ? "https" : "http") + "://" + authority};
}

// Serves until a signal comes; the pages gone without a word have their
// windows closed meanwhile.
void ServeUntilInterrupted(HttpServer& server, Sessions& sessions, WebArchive& archive,
                           const InterruptWatch& interrupts) {
  server.Start();
  while (interrupts.signal() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A run that goes is left to end first.
    for (const std::string& id : sessions.IdleFor(kWindowIdle)) (void)archive.CloseWindow(id);
  }
  server.Stop();
  archive.WaitForRun();
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  ListenAddress address;
  std::string port;
  if (text.rfind("[", 0) == 0) {
    // For "[::1]:8017" the "]:" is at index 4, so the host is the three characters from index 1,
    // "::1", and the port starts at index 6.
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    // A second colon without brackets is refused, since in "::1:8017" nothing marks where the
    // address ends and the port begins.
    if (colon == std::string::npos || text.find(':') != colon) return std::nullopt;
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  std::optional<int> number = NumberAtLeast(port, 0);
  if (address.host.empty() || !number || *number > 65535) return std::nullopt;
  address.port = *number;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.host.c_str(), &v4) == 1) {
    address.loopback = (ntohl(v4.s_addr) >> 24) == 127;
  } else if (inet_pton(AF_INET6, address.host.c_str(), &v6) == 1) {
    address.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
  } else {
    // A name is resolved by the library, and may mean any address: only localhost is taken as loopback.
    address.loopback = address.host == "localhost";
  }
  return address;
}

int Serve(const ServeOptions& o, InterruptWatch& interrupts, std::ostream& out, std::ostream& err) {
  Result<ServeSettings> settings = CheckedSettings(o);
  if (!settings.ok()) return EndWith(err, settings.status(), kExitCouldNotStart);
  settings->database.wrap = interrupts.Wrapper();
  const std::string token = RandomHex(32);
  if (token.empty()) {
    err << "ys007: the system gave no random bytes for the access token\n";
    return kExitCouldNotStart;
  }

  Sessions sessions(token);
  std::unique_ptr<WebArchive> archive;
  std::unique_ptr<WebRoutes> routes;
  // The routes are made once the port is known; nothing is served before.
  HttpServer server([&routes](const HttpRequest& req) { return (*routes)(req); },
                    {{"Content-Security-Policy", "default-src 'self'"},
                     {"X-Frame-Options", "DENY"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Cache-Control", "no-store"}});
  if (settings->tls && !server.UseTls(o.tls_cert, o.tls_key)) {
    err << "ys007: cannot use the certificate " << o.tls_cert << " with the key " << o.tls_key
        << " (PEM files, readable, the key the certificate's)\n";
    return kExitCouldNotStart;
  }
  Result<std::unique_ptr<WebArchive>> opened = WebArchive::Open(o.run, settings->database, err, &interrupts);
  if (!opened.ok()) return EndWith(err, opened.status(), kExitCouldNotStart);
  archive = std::move(opened).value();

  const int port = server.Bind(settings->listen.host, settings->listen.port);
  if (port <= 0) {
    err << "ys007: cannot listen on " << o.listen << " (in use, or not an address of this machine)\n";
    return kExitCouldNotStart;
  }
  const ServedAt at = ServedAtPort(*settings, port);
  const std::string company = o.run.company;
  routes = std::make_unique<WebRoutes>(*archive, sessions, at.origin,
                                       settings->listen.loopback ? std::optional<std::string>(at.authority) : std::nullopt,
                                       company, err);
  out << "ys007: open " << at.origin << "/?token=" << token << std::endl;
  err << "ys007: serving company " << company << " of " << o.run.db.substr(0, o.run.db.find(':'))
      << " database; Ctrl-C stops\n";
  ServeUntilInterrupted(server, sessions, *archive, interrupts);
  archive.reset();
  err << "ys007: interrupted: the server stopped\n";
  return InterruptedExitStatus(interrupts.signal());
}

}  // namespace ys007
