// PostgresqlServer: the PostgreSQL server a benchmark makes its databases on.
//
// The server named for it (a benchmark's --server URL, else the tests'
// $YS007_TEST_POSTGRESQL), else a throw-away one of its own: a new cluster
// in a folder of the benchmark's work folder, started and stopped by the
// script the tests use (scripts/with-postgres). A server of its own is
// stopped, and its folder removed, when the PostgresqlServer goes; whatever
// holds a connection to it must go first.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/values/status.h"

namespace ys007::bench {

class ServerOfOurOwn;

class PostgresqlServer {
 public:
  // `named`: the URL the benchmark was given, if any. `own_folder`: where a
  // server of its own goes, made afresh; its parent must exist. Fails with
  // kInvalidArgument when a server of its own does not start.
  static Result<std::unique_ptr<PostgresqlServer>> Reach(const std::optional<std::string>& named,
                                                         const std::filesystem::path& own_folder);
  PostgresqlServer(const PostgresqlServer&) = delete;
  PostgresqlServer& operator=(const PostgresqlServer&) = delete;
  ~PostgresqlServer();

  // Of the server's default database.
  const std::string& url() const { return url_; }

 private:
  PostgresqlServer(std::string url, std::unique_ptr<ServerOfOurOwn> own);

  std::string url_;
  std::unique_ptr<ServerOfOurOwn> own_;
};

}  // namespace ys007::bench
