#include "tests/support/silent_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ys007::testing {

SilentServer::SilentServer() {
  socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name libpq looks for in a socket folder, for the default port.
  const std::string path = dir_.File(".s.PGSQL.5432").string();
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  listening_ = socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(socket_, 8) == 0;
}

SilentServer::~SilentServer() {
  if (socket_ >= 0) close(socket_);
}

}  // namespace ys007::testing
