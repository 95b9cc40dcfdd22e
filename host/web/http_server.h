// HttpServer: the HTTP/1.1 server under `ys007 serve` (web_server.h), on
// Boost.Beast, that bounds what any request can make it hold or wait for,
// whoever sends it: a request is read in full within fixed limits before
// anyone looks at it, and what passes them goes to the handler.
//
//   limit (HttpLimits)                 default   past it
//   request line and headers together  8 KiB     431, and the connection closes
//   body                               4 KiB     413, and the connection closes
//   time to read one request           10 s      the connection closes
//     (from the start of the read, however slowly the bytes come)
//   time to write one answer           10 s      the connection closes
//   connections at once                512       a new one is closed at once
//
// A connection holds at most its buffer (head + body + 1 KiB), the parsed
// request and one answer, so the server holds no more than about
// connections × (2 × buffer + the largest answer) for requests, whatever
// they send.
//
// Reading and writing are asynchronous, on two threads, so a slow client
// costs a socket and its buffer, never a thread; a request read in full is
// answered by the handler on one of four worker threads. Requests that
// follow one another on a connection (pipelined or kept alive) are answered
// one at a time, in their order. The server interprets nothing past the
// request line, headers and body: no Range, no Expect, no compression.
//
// Threads: the handler is called from the worker threads, several at once;
// Stop (or the destructor) returns once no handler runs any more.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ys007 {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent: "/api/state", "/?token=..."
  HttpHeaders headers;
  std::string body;

  // The first header `name` (told apart without case); empty when there is none.
  std::string Header(std::string_view name) const;
  // The target without its query: "/" of "/?token=...".
  std::string Path() const;
  // Query parameter `name` of the target, as sent (no percent-decoding);
  // nullopt when it has none.
  std::optional<std::string> Query(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;  // none when empty
  std::string body;
  HttpHeaders headers;
};

struct HttpLimits {
  std::size_t head_bytes = 8 * 1024;
  std::size_t body_bytes = 4 * 1024;
  std::chrono::steady_clock::duration read_time = std::chrono::seconds(10);
  std::chrono::steady_clock::duration write_time = std::chrono::seconds(10);
  int connections = 512;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // `headers` go on every answer, the server's own refusals included.
  HttpServer(Handler handler, HttpHeaders headers, HttpLimits limits = {});
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  // Serves over TLS from now on, with a PEM certificate (chain) and its key;
  // false when they cannot be read or do not belong together.
  [[nodiscard]] bool UseTls(const std::string& certificate_file, const std::string& key_file);
  // Binds `host` (an address, or a name resolved here) and `port` (0: a free
  // one); the port bound, 0 when it cannot.
  int Bind(const std::string& host, int port);
  // Accepts connections on the threads of the server until Stop.
  void Start();
  void Stop();

  struct Core;  // what the connections share (http_server.cpp)

 private:
  std::unique_ptr<Core> core_;
};

}  // namespace ys007
