// `ys007 serve` as a process of its own, asked over the loopback as a
// browser or anyone else on the machine would ask it: what it makes of a
// press's body, of requests too large or too slow, and of requests that
// follow one another on a connection or name another host.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/web/web_page.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using Clock = std::chrono::steady_clock;

struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One connection to the server, on the loopback, whose every wait is
// bounded, so that a server that does not answer fails the test rather than
// hangs it.
class Client {
 public:
  explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval five{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    EXPECT_TRUE(connected_) << "cannot connect to port " << port;
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { close(fd_); }

  // False once the server has closed the connection (or does not take more within the timeout).
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Sends `chunk` again and again, up to `total` bytes; how many the server took before it closed.
  std::size_t Flood(std::string_view chunk, std::size_t total) {
    std::size_t sent = 0;
    while (sent < total && Send(chunk)) sent += chunk.size();
    return sent;
  }
  // The next answer on the connection; nullopt when the connection closes or nothing comes in time.
  std::optional<Answer> Read() {
    std::size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!Receive()) return std::nullopt;
    }
    Answer answer;
    std::istringstream head(pending_.substr(0, end));
    std::string line;
    std::getline(head, line);
    answer.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
    while (std::getline(head, line)) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (!value.empty() && value.back() == '\r') value.pop_back();
      answer.headers[name] = value;
    }
    const std::size_t length = std::stoul(answer.headers.count("content-length") ? answer.headers["content-length"] : "0");
    pending_.erase(0, end + 4);
    while (pending_.size() < length) {
      if (!Receive()) return std::nullopt;
    }
    answer.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return answer;
  }
  // Whether the server has closed the connection: what it still sends is read and dropped.
  bool ClosedByServer() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }
  bool connected() const { return connected_; }

 private:
  bool Receive() {
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string pending_;
};

// The server's memory, in KiB, as the kernel tells it: "VmHWM" (the peak) or "VmRSS".
std::int64_t MemoryKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  ADD_FAILURE() << "no " << field << " for process " << pid;
  return 0;
}

// The demo database served by `ys007 serve` on a free loopback port, and the
// page's secret, signed on as the page signs on.
class ServeTest : public testing::DemoDatabaseTest {
 protected:
  void SetUp() override {
    DemoDatabaseTest::SetUp();
    serve_ = std::make_unique<testing::Ys007Process>(
        std::vector<std::string>{"serve", "--db", db_->Url(), "--company", "01", "--listen", "127.0.0.1:0",
                                 "--module", YS007_MODULE},
        dir_);
    const std::regex first("ys007: open (http://127\\.0\\.0\\.1:([0-9]+))/\\?token=([0-9a-f]{64})\n");
    std::smatch found;
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
    std::string out;
    while (!std::regex_search(out = serve_->OutSoFar(), found, first)) {
      ASSERT_TRUE(serve_->Running() && Clock::now() < give_up) << "serve printed no address: " << out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    origin_ = found[1];
    port_ = std::stoi(found[2]);
    const std::string token = found[3];
    const std::optional<Answer> signed_on = Ask("POST", "/api/session", nlohmann::json{{"token", token}}.dump());
    ASSERT_TRUE(signed_on && signed_on->status == 200) << (signed_on ? signed_on->body : "no answer");
    secret_ = nlohmann::json::parse(signed_on->body)["secret"];
  }

  // A request as the page sends it, Host, Origin and secret and all.
  std::string Request(const std::string& method, const std::string& path, const std::string& body = "",
                      const std::string& more_headers = "") const {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                       "\r\nOrigin: " + origin_ + "\r\nX-YS007-Token: " + secret_ + "\r\n" + more_headers;
    if (method == "POST") text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
  }
  // That request on a connection of its own, and its answer.
  std::optional<Answer> Ask(const std::string& method, const std::string& path, const std::string& body = "") const {
    Client client(port_);
    if (!client.Send(Request(method, path, body))) return std::nullopt;
    return client.Read();
  }
  nlohmann::json State() const {
    const std::optional<Answer> answer = Ask("GET", "/api/state");
    EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    return answer ? nlohmann::json::parse(answer->body, nullptr, false) : nlohmann::json();
  }
  // Waits for run `sequence` to end; its entry in the state.
  nlohmann::json RunEnded(int sequence) const {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      nlohmann::json state = State();
      if (state.contains("last") && state["last"]["sequence"] == sequence) return state["last"];
      if (Clock::now() > give_up) {
        ADD_FAILURE() << "run " << sequence << " did not end: " << state.dump();
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::unique_ptr<testing::Ys007Process> serve_;
  std::string origin_, secret_;
  int port_ = 0;
};

// A press whose body was cut short, not JSON, or JSON without a boolean
// "preview" ran a real, committed archive (or failed with an empty 500).
// Only {"preview": true} and {"preview": false} may start a run, each the run it names.
TEST_P(ServeTest, APressStartsOnlyTheRunItsBodyNames) {
  const char* const refused[] = {
      R"({"preview":true)", "preview=true", "[]", R"("str")", R"({"preview":1e999})", R"({"preview":"true"})",
      R"({"preview":1})", R"({"preview":null})", "{}", "", R"({"preview":true,"preview":false})",
      R"({"preview":false,"extra":1})", R"({"Preview":true})", "true", R"({"preview":[true]})",
  };
  const std::optional<Answer> window = Ask("GET", "/api/window");
  ASSERT_TRUE(window && window->status == 200) << (window ? window->body : "no answer");
  for (const char* body : refused) {
    const std::optional<Answer> answer = Ask("POST", "/api/press", body);
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ(answer->status, 400) << body;
    EXPECT_NE(answer->body.find("nothing was started"), std::string::npos) << body << ": " << answer->body;
    const nlohmann::json state = State();
    EXPECT_FALSE(state["running"].get<bool>()) << body << " started a run";
    EXPECT_FALSE(state.contains("last")) << body << " made a run";
  }
  struct Accepted {
    const char* body;
    bool preview;
  };
  const Accepted accepted[] = {{R"({"preview":true})", true}, {R"( { "preview" : false } )", false}};
  int sequence = 0;
  for (const Accepted& a : accepted) {
    const std::optional<Answer> answer = Ask("POST", "/api/press", a.body);
    ASSERT_TRUE(answer && answer->status == 200) << a.body << ": " << (answer ? answer->body : "no answer");
    EXPECT_EQ(nlohmann::json::parse(answer->body)["sequence"], ++sequence) << a.body;
    const nlohmann::json run = RunEnded(sequence);
    EXPECT_EQ(run["preview"], a.preview) << a.body;
    EXPECT_EQ(run["runs"][0]["outcome"], a.preview ? "preview: would commit" : "committed") << a.body << ": " << run.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ServeTest, ::testing::ValuesIn(testing::TestEngines()), testing::TestEngineName());

// The limits are the HTTP server's, the same whatever database is behind
// it: these run on SQLite alone.
class ServeLimitsTest : public ServeTest {};

// A 1 GB request line, 500 MB of headers or three 1 GB bodies, none of them
// signed on, took the server to between 0.8 and 3 GB of memory: whatever a
// request sends, the server reads no more than its limits (8 KiB of request
// line and headers, 4 KiB of body) before it refuses and closes.
TEST_P(ServeLimitsTest, OversizedRequestsAreRefusedWithinBoundedMemory) {
  constexpr std::size_t kFlood = 64u << 20;
  // What the kernel's socket buffers may hold on the way before the server's refusal arrives.
  constexpr std::size_t kTakenAtMost = 16u << 20;
  constexpr std::int64_t kGrowthAtMostKiB = 16 * 1024;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  ASSERT_TRUE(State().is_object());
  const std::int64_t before = MemoryKiB(serve_->pid(), "VmHWM");

  struct Flood {
    const char* name;
    std::string opening;
    std::string chunk;
    int status;
    int connections;
  };
  const Flood floods[] = {
      {"a request line without its end", "GET /", std::string(1 << 20, 'a'), 431, 1},
      {"headers of 8 KB each", "GET /api/state HTTP/1.1\r\n" + host, "X-Filler: " + std::string(8000, 'b') + "\r\n", 431, 1},
      {"a great many small headers", "GET /api/state HTTP/1.1\r\n" + host, std::string(1 << 16, 'a') + ":\r\n", 431, 1},
      {"three bodies said to be 1 GB, at once",
       "POST /api/press HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n", std::string(1 << 20, 'c'), 413, 3},
      {"a chunked body without end", "POST /api/press HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
       "100000\r\n" + std::string(0x100000, 'd') + "\r\n", 413, 1},
  };
  for (const Flood& f : floods) {
    std::vector<std::thread> senders;
    std::vector<std::size_t> taken(static_cast<std::size_t>(f.connections));
    std::vector<int> statuses(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
      senders.emplace_back([&, i] {
        Client client(port_);
        taken[i] = client.Send(f.opening) ? client.Flood(f.chunk, kFlood) : 0;
        const std::optional<Answer> answer = client.Read();
        statuses[i] = answer ? answer->status : 0;
      });
    }
    for (std::thread& t : senders) t.join();
    for (std::size_t i = 0; i < taken.size(); ++i) {
      EXPECT_LT(taken[i], kTakenAtMost) << f.name << ": the server went on reading";
      // The refusal can be lost when the server's close overtakes it (a reset); a 0 says so.
      EXPECT_TRUE(statuses[i] == f.status || statuses[i] == 0) << f.name << ": " << statuses[i];
    }
  }
  const std::int64_t after = MemoryKiB(serve_->pid(), "VmHWM");
  std::cout << "serve's peak memory: " << before / 1024 << " MB before the floods, " << after / 1024
            << " MB after them (now " << MemoryKiB(serve_->pid(), "VmRSS") / 1024 << " MB)\n";
  EXPECT_LT(after - before, kGrowthAtMostKiB) << "the floods grew the server's peak memory";
  EXPECT_TRUE(State().is_object()) << "the server answers the page still";
}

// 14 half-open connections, sending a byte every 3 s, shut the page out: each
// held one of the server's few threads for as long as it kept sending. A
// slow connection must cost no thread, and it ends when its request has
// not come whole within the read time (10 s), however steadily it trickles.
TEST_P(ServeLimitsTest, SlowConnectionsNeitherShutThePageOutNorLastPastTheReadTime) {
  constexpr int kSlow = 100;
  const Clock::time_point start = Clock::now();
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Slow: "));
  }
  // A byte a second on each, past the read time.
  std::atomic<bool> stop = false;
  std::thread trickle([&] {
    while (!stop) {
      for (auto& client : slow) (void)client->Send("x");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });

  double slowest = 0;
  int answered = 0;
  while (Clock::now() - start < std::chrono::seconds(4)) {
    const Clock::time_point asked = Clock::now();
    const std::optional<Answer> answer = Ask("GET", "/api/state");
    slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - asked).count());
    if (answer && answer->status == 200) ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_GE(answered, 10);
  EXPECT_LT(slowest, 1.0) << "the page waited " << slowest << " s for an answer";

  std::this_thread::sleep_until(start + std::chrono::seconds(12));
  int open = 0;
  for (auto& client : slow) open += client->ClosedByServer() ? 0 : 1;
  stop = true;
  trickle.join();
  EXPECT_EQ(open, 0) << "connections still open 12 s after they began to trickle";
}

// Of requests pipelined on one connection only the first was answered;
// Range was honoured on every answer (a 401 with 1,000 ranges came back as
// 198 KB); and any Host was answered, which lets a name rebound to the
// loopback reach the server.
TEST_P(ServeLimitsTest, RequestsAreAnsweredInTurnWholeAndOnlyForTheServersOwnName) {
  {
    Client client(port_);
    ASSERT_TRUE(client.Send(Request("GET", "/api/state") + Request("GET", "/api/window") + Request("GET", "/page.css")));
    const std::optional<Answer> state = client.Read(), window = client.Read(), css = client.Read();
    ASSERT_TRUE(state && window && css) << "a pipelined request went unanswered";
    EXPECT_EQ(state->status, 200);
    EXPECT_TRUE(nlohmann::json::parse(state->body).contains("running")) << state->body;
    EXPECT_EQ(window->status, 200);
    EXPECT_TRUE(nlohmann::json::parse(window->body).contains("controls")) << window->body;
    EXPECT_EQ(css->status, 200);
    EXPECT_EQ(css->body, WebPageCss());
  }
  {
    std::string ranges = "Range: bytes=0-0";
    for (int i = 1; i < 2700; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
    // The header alone is larger than the server takes; a thousand ranges fit.
    Client too_long(port_);
    ASSERT_TRUE(too_long.Send(Request("GET", "/page.js", "", ranges + "\r\n")));
    const std::optional<Answer> refused = too_long.Read();
    EXPECT_TRUE(!refused || refused->status == 431);
    std::string some = "Range: bytes=0-0";
    for (int i = 1; i < 1000; ++i) some += "," + std::to_string(i % 9) + "-" + std::to_string(i % 9);
    Client client(port_);
    const std::string unsigned_state = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + some + "\r\n\r\n";
    ASSERT_TRUE(client.Send(Request("GET", "/page.js", "", some + "\r\n") + unsigned_state));
    const std::optional<Answer> script = client.Read(), refusal = client.Read();
    ASSERT_TRUE(script && refusal);
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->body, WebPageScript()) << "the script came in parts";
    EXPECT_EQ(script->headers.count("content-range"), 0u);
    EXPECT_EQ(refusal->status, 401);
    EXPECT_LT(refusal->body.size(), 200u) << refusal->body;
  }
  struct Named {
    std::string host_line;
    int status;
  };
  const std::string port = std::to_string(port_);
  const Named names[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},   {"Host: evil.example:" + port + "\r\n", 421},
      {"Host: localhost:" + port + "\r\n", 421},   {"Host: 127.0.0.1\r\n", 421},
      {"Host: 127.0.0.1:1\r\n", 421},              {"", 421},
  };
  for (const Named& n : names) {
    Client client(port_);
    ASSERT_TRUE(client.Send("GET /page.css HTTP/1.1\r\n" + n.host_line + "\r\n"));
    const std::optional<Answer> answer = client.Read();
    ASSERT_TRUE(answer) << n.host_line;
    EXPECT_EQ(answer->status, n.status) << n.host_line;
  }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ServeLimitsTest, ::testing::Values(testing::SqliteEngine()), testing::TestEngineName());

}  // namespace
}  // namespace ys007
