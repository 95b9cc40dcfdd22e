/*
 * Checks how a HOST:PORT text is split and classed as loopback or not, and that the serve command,
 * run in-process with string streams for its output, gives up with the could-not-start status when
 * its options are not enough.
 */
#include "host/web/web_server.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/command_line.h"

namespace ys007 {
namespace {

TEST(WebServerTest, ReadsListenAddressesAndTellsLoopbackFromTheRest) {
  struct Case {
    const char* text;
    bool valid;
    // Host, port and loopback are compared only in rows marked valid.
    const char* host;
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8017", true, "127.0.0.1", 8017, true},
      {"127.9.9.9:0", true, "127.9.9.9", 0, true},
      {"[::1]:8017", true, "::1", 8017, true},
      {"localhost:80", true, "localhost", 80, true},
      {"0.0.0.0:8017", true, "0.0.0.0", 8017, false},
      {"192.0.2.7:8017", true, "192.0.2.7", 8017, false},
      {"[::]:8017", true, "::", 8017, false},
      {"ledger.example:8017", true, "ledger.example", 8017, false},
      {"127.0.0.1", false, "", 0, false},
      {"127.0.0.1:", false, "", 0, false},
      {":8017", false, "", 0, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:-1", false, "", 0, false},
      {"::1:8017", false, "", 0, false},
      {"[::1]8017", false, "", 0, false},
  };
  for (const Case& c : cases) {
    std::optional<ListenAddress> a = ParseListenAddress(c.text);
    ASSERT_EQ(a.has_value(), c.valid) << c.text;
    // A refused text has no address to look into.
    if (!a) continue;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
    EXPECT_EQ(a->loopback, c.loopback) << c.text;
  }
}

// Each of these stops serve before it opens the database or listens: nothing on standard output, status 2.
TEST(WebServerTest, RefusesToStartWhereItWouldBeUnsafeOrIncomplete) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* said;
  };
  const Case cases[] = {
      {"another address without TLS", {"--listen", "0.0.0.0:0"}, "only over TLS"},
      {"a certificate without its key", {"--tls-cert", "/nonexistent/cert.pem"}, "both --tls-cert and --tls-key"},
      {"an unreadable certificate", {"--tls-cert", "/nonexistent/c.pem", "--tls-key", "/nonexistent/k.pem"},
       "cannot use the certificate"},
      {"no address", {"--listen", "8017"}, "--listen takes HOST:PORT"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"serve",   "--db",     "sqlite:/nonexistent/ledger.db",
                                          "--company", "01",    "--module", YS007_MODULE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine(arguments, out, err), kExitCouldNotStart) << c.name;
    EXPECT_EQ(out.str(), "") << c.name;
    // The status alone would not tell which check stopped the start, since the database path does
    // not exist either; the message does.
    EXPECT_NE(err.str().find(c.said), std::string::npos) << c.name << ": " << err.str();
  }
}

}  // namespace
}  // namespace ys007
