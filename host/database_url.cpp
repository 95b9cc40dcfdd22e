#include "host/database_url.h"

#include <string>

#include "platform/sqlite_connection.h"

namespace ys007 {

Result<std::unique_ptr<Connection>> OpenDatabase(std::string_view url, const DatabaseOptions& options) {
  constexpr std::string_view kSqlite = "sqlite:";
  if (url.substr(0, kSqlite.size()) == kSqlite) {
    std::string path(url.substr(kSqlite.size()));
    if (path.empty()) return Status::InvalidArgument("the URL sqlite: names no file");
    SqliteOptions sqlite;
    sqlite.busy_timeout_ms = options.busy_timeout_ms;
    sqlite.create_if_missing = options.create_if_missing;
    Result<std::unique_ptr<SqliteConnection>> opened = SqliteConnection::Open(path, sqlite);
    if (!opened.ok()) return opened.status();
    return std::unique_ptr<Connection>(std::move(opened).value());
  }
  if (url.substr(0, 13) == "postgresql://" || url.substr(0, 11) == "postgres://") {
    return Status::InvalidArgument("PostgreSQL databases are not supported by this version");
  }
  return Status::InvalidArgument("unknown database URL '" + std::string(url) +
                                 "' (expected sqlite:PATH)");
}

}  // namespace ys007
