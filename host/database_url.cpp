#include "host/database_url.h"

#include <string>

#include "platform/data/postgresql/postgresql_connection.h"
#include "platform/data/postgresql/redacted_url.h"
#include "platform/data/sqlite/sqlite_connection.h"

namespace ys007 {
namespace {

constexpr std::string_view kSqlite = "sqlite:";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsPostgresql(std::string_view url) { return StartsWith(url, "postgresql://") || StartsWith(url, "postgres://"); }

}  // namespace

Result<SqlDialect> DialectOf(std::string_view url) {
  if (StartsWith(url, kSqlite)) return SqlDialect::kSqlite;
  if (IsPostgresql(url)) return SqlDialect::kPostgresql;
  // A URL of another form may still hold a password; it is shown without one.
  return Status::InvalidArgument("unknown database URL '" + RedactedUrl(url).text() +
                                 "' (expected sqlite:PATH or postgresql://...)");
}

namespace {

Result<std::unique_ptr<Connection>> OpenUnwatched(std::string_view url, const DatabaseOptions& options) {
  Result<SqlDialect> dialect = DialectOf(url);
  if (!dialect.ok()) return dialect.status();
  if (*dialect == SqlDialect::kPostgresql) {
    PostgresqlOptions postgresql;
    postgresql.connect_timeout_s = options.connect_timeout_s;
    postgresql.lock_timeout_ms = options.busy_timeout_ms;
    postgresql.read_only = options.read_only;
    Result<std::unique_ptr<PostgresqlConnection>> opened = PostgresqlConnection::Open(url, postgresql);
    if (!opened.ok()) return opened.status();
    return std::unique_ptr<Connection>(std::move(opened).value());
  }
  std::string path(url.substr(kSqlite.size()));
  if (path.empty()) return Status::InvalidArgument("the URL sqlite: names no file");
  SqliteOptions sqlite;
  sqlite.busy_timeout_ms = options.busy_timeout_ms;
  sqlite.create_if_missing = options.create_if_missing;
  sqlite.read_only = options.read_only;
  Result<std::unique_ptr<SqliteConnection>> opened = SqliteConnection::Open(path, sqlite);
  if (SqliteConnection::LeftByInterruptedRun(opened.status())) {
    return Status::DatabaseError(opened.status().message() +
                                 "; to have it rolled back now, run a preview once (ys007 archive --db sqlite:" +
                                 path + " --company CODE --dry-run), which changes nothing else, then look again");
  }
  if (!opened.ok()) return opened.status();
  return std::unique_ptr<Connection>(std::move(opened).value());
}

}  // namespace

Result<std::unique_ptr<Connection>> OpenDatabase(std::string_view url, const DatabaseOptions& options) {
  Result<std::unique_ptr<Connection>> opened = OpenUnwatched(url, options);
  if (!opened.ok() || options.interrupts == nullptr) return opened;
  return options.interrupts->Watch(std::move(opened).value());
}

}  // namespace ys007
