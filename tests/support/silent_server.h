// SilentServer: a PostgreSQL server that takes a connection and never
// answers, to test connect timeouts. It is a unix socket listening in a
// folder of its own, as the test server's, on which nobody accepts; the
// kernel completes the connection and the client waits for the server's
// first word.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace ys007::testing {

class SilentServer {
 public:
  SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  ~SilentServer();

  bool listening() const { return listening_; }
  // A URL of a database on it.
  std::string url() const { return "postgresql:///ledger?host=" + dir_.path().string() + "&user=ys007"; }

 private:
  TempDir dir_;
  int socket_ = -1;
  bool listening_ = false;
};

}  // namespace ys007::testing
