#include "host/web/web_server.h"

#include <sys/random.h>

#include <arpa/inet.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "host/command_database.h"
#include "host/command_line.h"
#include "host/web/web_archive.h"
#include "host/web/web_page.h"

namespace ys007 {
namespace {

constexpr const char* kCookie = "ys007_session";
constexpr auto kWindowIdle = std::chrono::minutes(3);

// `bytes` random bytes from the kernel, as hex; empty when it has none to give.
std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Compares secrets in a time that does not tell how much of them matched.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

std::string CookieValue(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

void Refuse(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", code}, {"message", message}}.dump(), "application/json");
}

struct Session {
  std::string csrf;
  std::chrono::steady_clock::time_point last_seen;
};

// The sessions of the browsers that exchanged the access token.
class Sessions {
 public:
  explicit Sessions(std::string access_token) : access_token_(std::move(access_token)) {}

  // A new session for `token` when it is the unspent access token, which it spends.
  std::optional<std::string> Exchange(const std::string& token) {
    std::lock_guard lock(mutex_);
    if (spent_ || !SameSecret(token, access_token_)) return std::nullopt;
    spent_ = true;
    std::string id = RandomHex(32), csrf = RandomHex(32);
    if (id.empty() || csrf.empty()) return std::nullopt;
    sessions_[id] = {csrf, std::chrono::steady_clock::now()};
    return id;
  }
  // The anti-forgery token of session `id`, which is seen now; nullopt for no such session.
  std::optional<std::string> Touch(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = id.empty() ? sessions_.end() : sessions_.find(id);
    if (found == sessions_.end()) return std::nullopt;
    found->second.last_seen = std::chrono::steady_clock::now();
    return found->second.csrf;
  }
  // The sessions not seen for `idle`.
  std::vector<std::string> IdleFor(std::chrono::steady_clock::duration idle) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [id, s] : sessions_) {
      if (now - s.last_seen > idle) ids.push_back(id);
    }
    return ids;
  }

 private:
  std::mutex mutex_;
  std::string access_token_;
  bool spent_ = false;
  std::map<std::string, Session> sessions_;
};

void AnswerWith(httplib::Response& res, WebArchive::Answer answer, const std::string& company) {
  switch (answer) {
    case WebArchive::Answer::kDone:
      res.set_content("{}", "application/json");
      return;
    case WebArchive::Answer::kRunGoing:
      Refuse(res, 409, "run_going", "a run for company " + company + " is going; nothing was started");
      return;
    case WebArchive::Answer::kNoWindow:
      Refuse(res, 409, "no_window", "the archive window is closed");
      return;
    case WebArchive::Answer::kFailed:
      Refuse(res, 500, "failed", "the window did not do it; the server's log says why");
      return;
  }
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  ListenAddress address;
  std::string port;
  if (text.rfind("[", 0) == 0) {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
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
  if (o.run.db.empty() || o.run.company.empty()) {
    err << "ys007: serve needs --db URL (or YS007_DB) and --company CODE (see ys007 serve --help)\n";
    return kExitCouldNotStart;
  }
  std::optional<ListenAddress> listen = ParseListenAddress(o.listen);
  if (!listen) {
    err << "ys007: --listen takes HOST:PORT or [IPv6]:PORT, not '" << o.listen << "'\n";
    return kExitCouldNotStart;
  }
  const bool tls = !o.tls_cert.empty() || !o.tls_key.empty();
  if (tls && (o.tls_cert.empty() || o.tls_key.empty())) {
    err << "ys007: give both --tls-cert and --tls-key\n";
    return kExitCouldNotStart;
  }
  // Anyone who can reach another address could read the token off the wire.
  if (!listen->loopback && !tls) {
    err << "ys007: serve listens on " << listen->host
        << " only over TLS: give --tls-cert and --tls-key, or listen on a loopback address such as 127.0.0.1\n";
    return kExitCouldNotStart;
  }
  std::optional<DatabaseOptions> database = RunDatabaseOptions(o.run, err);
  if (!database) return kExitCouldNotStart;
  database->interrupts = &interrupts;
  const std::string token = RandomHex(32);
  if (token.empty()) {
    err << "ys007: the system gave no random bytes for the access token\n";
    return kExitCouldNotStart;
  }

  std::unique_ptr<httplib::Server> server;
  if (tls) {
    auto secure = std::make_unique<httplib::SSLServer>(o.tls_cert.c_str(), o.tls_key.c_str());
    if (!secure->is_valid()) {
      err << "ys007: cannot use the certificate " << o.tls_cert << " with the key " << o.tls_key
          << " (PEM files, readable, the key the certificate's)\n";
      return kExitCouldNotStart;
    }
    server = std::move(secure);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  std::unique_ptr<WebArchive> archive = WebArchive::Open(o.run, *database, err);
  if (!archive) return kExitCouldNotStart;

  const int port = listen->port == 0 ? server->bind_to_any_port(listen->host) : listen->port;
  if (port <= 0 || (listen->port != 0 && !server->bind_to_port(listen->host, port))) {
    err << "ys007: cannot listen on " << o.listen << " (in use, or not an address of this machine)\n";
    return kExitCouldNotStart;
  }
  const std::string shown_host = listen->host.find(':') != std::string::npos ? "[" + listen->host + "]" : listen->host;
  const std::string origin = std::string(tls ? "https" : "http") + "://" + shown_host + ":" + std::to_string(port);
  const std::string company = o.run.company;
  Sessions sessions(token);

  server->set_default_headers({{"Content-Security-Policy", "default-src 'self'"},
                               {"X-Frame-Options", "DENY"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "no-referrer"},
                               {"Cache-Control", "no-store"}});
  // Every request passes here first: a session, and for a POST its anti-forgery token and origin.
  server->set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
      std::optional<std::string> id = sessions.Exchange(req.get_param_value("token"));
      if (!id) {
        Refuse(res, 401, "no_session", "this address's token is wrong or was used already: restart ys007 serve");
        return httplib::Server::HandlerResponse::Handled;
      }
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + *id + "; Path=/; HttpOnly; SameSite=Strict" +
                                       (tls ? "; Secure" : ""));
      res.set_content(std::string(WebPageHtml()), "text/html; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string id = CookieValue(req.get_header_value("Cookie"), kCookie);
    std::optional<std::string> csrf = sessions.Touch(id);
    if (!csrf) {
      Refuse(res, 401, "no_session", "no session: open the address ys007 serve printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      if (req.method != "POST" || req.get_header_value("Origin") != origin ||
          !SameSecret(req.get_header_value("X-YS007-Token"), *csrf)) {
        Refuse(res, 403, "forbidden", "refused: not from this page");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto session_of = [](const httplib::Request& req) {
    return CookieValue(req.get_header_value("Cookie"), kCookie);
  };
  server->Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(WebPageHtml()), "text/html; charset=utf-8");
  });
  server->Get("/page.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(WebPageCss()), "text/css; charset=utf-8");
  });
  server->Get("/page.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(WebPageScript()), "text/javascript; charset=utf-8");
  });
  server->Get("/api/window", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string id = session_of(req);
    const WebArchive::Answer opened = archive->OpenWindow(id);
    std::optional<std::string> layout = archive->WindowJson(id);
    if (!layout) return AnswerWith(res, opened == WebArchive::Answer::kDone ? WebArchive::Answer::kFailed : opened, company);
    nlohmann::json document = nlohmann::json::parse(*layout);
    document["csrf"] = *sessions.Touch(id);
    res.set_content(document.dump(), "application/json");
  });
  server->Get("/api/state", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(archive->StateJson(), "application/json");
  });
  server->Get("/api/report.json", [&](const httplib::Request&, httplib::Response& res) {
    const std::string report = archive->ReportJson();
    if (report.empty()) return Refuse(res, 404, "no_report", "no run yet");
    res.set_header("Content-Disposition", "attachment; filename=\"ys007-report-" + company + ".json\"");
    res.set_content(report, "application/json");
  });
  server->Post("/api/press", [&](const httplib::Request& req, httplib::Response& res) {
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    const bool preview = body.is_object() && body.value("preview", false);
    int sequence = 0;
    const WebArchive::Answer answer = archive->Press(session_of(req), preview, &sequence);
    if (answer == WebArchive::Answer::kRunGoing) err << "ys007: a press while a run goes was refused\n";
    if (answer != WebArchive::Answer::kDone) return AnswerWith(res, answer, company);
    // The page waits for this run by its number: a poll may see it end before this answer arrives.
    res.set_content(nlohmann::json{{"sequence", sequence}}.dump(), "application/json");
  });
  server->Post("/api/exit", [&](const httplib::Request& req, httplib::Response& res) {
    AnswerWith(res, archive->PressExit(session_of(req)), company);
  });
  server->Post("/api/help", [&](const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> text;  // by language
    const WebArchive::Answer answer = archive->Help(session_of(req), text);
    if (answer != WebArchive::Answer::kDone) return AnswerWith(res, answer, company);
    res.set_content(nlohmann::json{{"text", text}}.dump(), "application/json");
  });
  out << "ys007: open " << origin << "/?token=" << token << std::endl;
  err << "ys007: serving company " << company << " of " << o.run.db.substr(0, o.run.db.find(':'))
      << " database; Ctrl-C stops\n";
  std::thread listener([&server] { server->listen_after_bind(); });
  while (interrupts.signal() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A page gone without a word: its window closes (a run that goes is left to end first).
    for (const std::string& id : sessions.IdleFor(kWindowIdle)) (void)archive->CloseWindow(id);
  }
  server->stop();
  listener.join();
  archive->WaitForRun();
  archive.reset();
  err << "ys007: interrupted: the server stopped\n";
  return InterruptedExitStatus(interrupts.signal());
}

}  // namespace ys007
