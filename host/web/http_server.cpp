/*
 * Accepts connections, parses each request under size and time limits, and writes back the
 * handler's answer. Accept starts a connection, whose Read, Answer and Write follow one another
 * until Close. Network work runs on the io context's threads, the handler on a separate worker
 * pool, and its answer is posted back to the connection's strand. The shared state sits in Core,
 * which has to outlive the connections because they hold a plain reference to it. UseTls and Bind
 * belong before Start; Stop ends both groups of threads before Core is destroyed.
 */
#include "host/web/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <exception>
#include <thread>
#include <type_traits>

namespace ys007 {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int kIoThreads = 2;
constexpr int kWorkers = 4;

}  // namespace

// Names compare without regard to case and the first match wins. An absent header gives an empty
// string, just as one with an empty value does.
std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, value] : headers) {
    if (beast::iequals(n, beast::string_view(name.data(), name.size()))) return value;
  }
  return {};
}

std::string HttpRequest::Path() const { return target.substr(0, target.find('?')); }

// Returns the first pair whose name matches exactly, undecoded. With the target "/r?a=1&b", "a"
// gives "1", "b" an empty string and "c" nullopt.
std::optional<std::string> HttpRequest::Query(std::string_view name) const {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return std::nullopt;
  std::string_view query = std::string_view(target).substr(question + 1);
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) return std::string(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    // Drops the pair and its '&'; the min keeps the last pair, which has no '&' after it, from
    // stepping past the end.
    query.remove_prefix(std::min(end + 1, query.size()));
  }
  return std::nullopt;
}

// What the connections share. The io context is the last member, so that it
// goes first: its queued handlers hold the connections, which count
// themselves out here and use the TLS context as they go.
struct HttpServer::Core {
  Core(Handler h, HttpHeaders hs, HttpLimits l) : handler(std::move(h)), headers(std::move(hs)), limits(l) {}

  Handler handler;
  HttpHeaders headers;
  HttpLimits limits;
  std::atomic<int> connections = 0;
  asio::thread_pool workers{kWorkers};
  std::optional<asio::ssl::context> tls;
  std::vector<std::thread> threads;
  bool stopped = false;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer pause{io};
};

namespace {

// One accepted connection: reads a request within the limits, has the
// handler answer it, writes the answer, and reads the next, until the peer
// or a limit ends it. Its operations run on its own strand, one at a time.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  template <class... Arguments>
  Connection(HttpServer::Core& core, Arguments&&... arguments)
      : core_(core),
        stream_(std::forward<Arguments>(arguments)...),
        buffer_(core.limits.head_bytes + core.limits.body_bytes + 1024) {
    // Counted at construction, inside Accept's handler, so the next limit check already sees this
    // connection.
    ++core_.connections;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { --core_.connections; }

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // object. The dispatch moves the work from the acceptor's handler to the connection's strand.
  void Begin() {
    asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (kTls) {
        self->Socket().expires_after(self->core_.limits.read_time);
        self->stream_.async_handshake(asio::ssl::stream_base::server, [self](beast::error_code ec) {
          if (ec) return self->Close();
          self->Read();
        });
      } else {
        self->Read();
      }
    });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  beast::tcp_stream& Socket() { return beast::get_lowest_layer(stream_); }

  void Read() {
    // A parser takes one message, so each request gets a new one; buffer_ stays, since it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(core_.limits.head_bytes));
    parser_->body_limit(static_cast<std::uint64_t>(core_.limits.body_bytes));
    // One deadline for the whole request: bytes that trickle in do not move it.
    Socket().expires_after(core_.limits.read_time);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->Answer(ec); });
  }

  void Answer(beast::error_code ec) {
    // The limit and end-of-stream errors share this category, so they have to be tested first;
    // otherwise they would be answered with 400.
    static const beast::error_category& parse_errors = http::make_error_code(http::error::bad_target).category();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return Refuse(431, "the request line and headers are longer than this server takes\n");
    if (ec == http::error::body_limit) return Refuse(413, "the body is longer than this server takes\n");
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return Close();
    if (ec && &ec.category() == &parse_errors) return Refuse(400, "not an HTTP/1.1 request\n");
    if (ec) return Close();  // the deadline, or the peer went away

    http::request<http::string_body> message = parser_->release();
    parser_.reset();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.body = std::move(message.body());
    const Reply reply{message.keep_alive(), message.method() == http::verb::head, message.version()};
    // The handler's time is not the client's: no deadline runs meanwhile.
    Socket().expires_never();
    // A slow handler holds a worker here, not an I/O thread. No read is outstanding meanwhile, so
    // a connection has one request in work at a time and its answers keep their order.
    asio::post(core_.workers, [self = this->shared_from_this(), request = std::move(request), reply] {
      HttpResponse response;
      try {
        response = self->core_.handler(request);
      } catch (const std::exception&) {
        response = {500, "text/plain; charset=utf-8", "the server failed to answer\n", {}};
      }
      asio::post(self->stream_.get_executor(), [self, response = std::move(response), reply]() mutable {
        self->Write(std::move(response), reply);
      });
    });
  }

  struct Reply {
    bool keep_alive;
    bool head;  // a HEAD: the answer's headers without its body
    unsigned version;
  };

  // Ends the connection after the answer: the rest of the refused request may be unread, and
  // reading on would take it for the start of a new one.
  void Refuse(int status, std::string text) {
    Write({status, "text/plain; charset=utf-8", std::move(text), {}}, Reply{false, false, 11});
  }

  // Later set calls replace earlier ones: a handler's header overrides the server-wide one of the
  // same name, and a non-empty content_type overrides both.
  void Write(HttpResponse response, Reply reply) {
    answer_.emplace(static_cast<http::status>(response.status), reply.version);
    for (const auto& [name, value] : core_.headers) answer_->set(name, value);
    for (const auto& [name, value] : response.headers) answer_->set(name, value);
    if (!response.content_type.empty()) answer_->set(http::field::content_type, response.content_type);
    answer_->keep_alive(reply.keep_alive);
    // Measured before the body is moved out, so that a HEAD for a 120-byte body still announces
    // 120 and sends none of it.
    const std::size_t length = response.body.size();
    if (!reply.head) answer_->body() = std::move(response.body);
    answer_->content_length(length);
    Socket().expires_after(core_.limits.write_time);
    http::async_write(stream_, *answer_,
                      [self = this->shared_from_this(), keep_alive = reply.keep_alive](beast::error_code ec, std::size_t) {
                        self->answer_.reset();
                        if (ec || !keep_alive) return self->Close();
                        self->Read();
                      });
  }

  // Without TLS's closing handshake: every answer carries its length, so a
  // cut connection cannot pass for a whole answer.
  void Close() {
    // Errors are dropped since the peer may be gone already. The connection leaves the count only
    // when the last handler holding it goes.
    beast::error_code ignored;
    Socket().socket().shutdown(tcp::socket::shutdown_send, ignored);
    Socket().close();
  }

  HttpServer::Core& core_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> answer_;
};

// Keeps one accept outstanding and renews it from its own handler, so the connection check never
// runs twice at once. Each socket gets its own strand because two threads run the io context.
void Accept(HttpServer::Core& core) {
  core.acceptor.async_accept(asio::make_strand(core.io), [&core](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of file descriptors, say: try again a little later rather than at once, forever.
      core.pause.expires_after(std::chrono::milliseconds(100));
      core.pause.async_wait([&core](beast::error_code) { Accept(core); });
      return;
    }
    if (core.connections >= core.limits.connections) {
      socket.close(ec);
    } else if (core.tls) {
      std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(core, std::move(socket), *core.tls)->Begin();
    } else {
      std::make_shared<Connection<beast::tcp_stream>>(core, std::move(socket))->Begin();
    }
    Accept(core);
  });
}

}  // namespace

HttpServer::HttpServer(Handler handler, HttpHeaders headers, HttpLimits limits)
    : core_(std::make_unique<Core>(std::move(handler), std::move(headers), limits)) {}

HttpServer::~HttpServer() { Stop(); }

// Works on a local context and hands it to Core only when both files load and the key fits the
// certificate, so a failure leaves the earlier setting in place.
bool HttpServer::UseTls(const std::string& certificate_file, const std::string& key_file) {
  asio::ssl::context tls(asio::ssl::context::tls_server);
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  beast::error_code ec;
  tls.use_certificate_chain_file(certificate_file, ec);
  if (!ec) tls.use_private_key_file(key_file, asio::ssl::context::pem, ec);
  if (ec || SSL_CTX_check_private_key(tls.native_handle()) != 1) return false;
  core_->tls.emplace(std::move(tls));
  return true;
}

// Returns the port listened on, or 0 on failure. Asked for port 0, the system picks a free one and
// local_endpoint tells which. Only the first address that host resolves to is tried.
int HttpServer::Bind(const std::string& host, int port) {
  beast::error_code ec;
  tcp::resolver resolver(core_->io);
  const tcp::resolver::results_type found = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) return 0;
  const tcp::endpoint endpoint = found.begin()->endpoint();
  tcp::acceptor& acceptor = core_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close(ec);
    return 0;
  }
  return acceptor.local_endpoint(ec).port();
}

void HttpServer::Start() {
  // The first accept comes before the threads because run returns at once when the context has no
  // work.
  Accept(*core_);
  for (int i = 0; i < kIoThreads; ++i) core_->threads.emplace_back([core = core_.get()] { core->io.run(); });
}

void HttpServer::Stop() {
  // The destructor calls Stop again after an explicit call, and a thread can be joined only once.
  if (core_->stopped) return;
  core_->stopped = true;
  core_->io.stop();
  for (std::thread& thread : core_->threads) thread.join();
  // Answers in the making finish; what they would write goes with the io context.
  core_->workers.join();
}

}  // namespace ys007
