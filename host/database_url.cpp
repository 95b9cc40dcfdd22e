/*
 * Turns a database URL into an open connection or its dialect through one table of schemes.
 * SchemeOf finds the entry whose prefix starts the URL; DialectOf only reads that entry, while
 * OpenDatabase calls its opener and then applies the caller's wrap. A new URL form needs an opener
 * and a row in kSchemes.
 */
#include "host/database_url.h"

#include <string>

#include "platform/data/postgresql/postgresql_connection.h"
#include "platform/data/postgresql/redacted_url.h"
#include "platform/data/sqlite/sqlite_connection.h"

namespace ys007 {
namespace {

// `url` is the whole URL, `rest` what follows its scheme.
Result<std::unique_ptr<Connection>> OpenSqlite(std::string_view /*url*/, std::string_view rest,
                                               const DatabaseOptions& options) {
  std::string path(rest);
  // SQLite takes an empty file name as a request for a temporary database, so a bare "sqlite:" is
  // refused here.
  if (path.empty()) return Status::InvalidArgument("the URL sqlite: names no file");
  SqliteOptions sqlite;
  sqlite.busy_timeout_ms = options.busy_timeout_ms;
  sqlite.create_if_missing = options.create_if_missing;
  sqlite.read_only = options.read_only;
  Result<std::unique_ptr<SqliteConnection>> opened = SqliteConnection::Open(path, sqlite);
  // This case comes before the general failure below, which would return the same error without
  // the advice on how to recover.
  if (SqliteConnection::LeftByInterruptedRun(opened.status())) {
    return Status::DatabaseError(opened.status().message() +
                                 "; to have it rolled back now, run a preview once (ys007 archive --db sqlite:" +
                                 path + " --company CODE --dry-run), which changes nothing else, then look again");
  }
  if (!opened.ok()) return opened.status();
  return std::unique_ptr<Connection>(std::move(opened).value());
}

// libpq reads the whole URL itself.
Result<std::unique_ptr<Connection>> OpenPostgresql(std::string_view url, std::string_view /*rest*/,
                                                   const DatabaseOptions& options) {
  PostgresqlOptions postgresql;
  postgresql.connect_timeout_s = options.connect_timeout_s;
  // The one busy timeout of the options serves as the lock timeout here; create_if_missing has no
  // counterpart and is not passed on.
  postgresql.lock_timeout_ms = options.busy_timeout_ms;
  postgresql.read_only = options.read_only;
  Result<std::unique_ptr<PostgresqlConnection>> opened = PostgresqlConnection::Open(url, postgresql);
  if (!opened.ok()) return opened.status();
  return std::unique_ptr<Connection>(std::move(opened).value());
}

// The URL forms of the header, each with the dialect of its databases and
// how one is opened.
struct Scheme {
  std::string_view prefix;
  SqlDialect dialect;
  Result<std::unique_ptr<Connection>> (*open)(std::string_view url, std::string_view rest,
                                              const DatabaseOptions& options);
};

constexpr Scheme kSchemes[] = {
    {"sqlite:", SqlDialect::kSqlite, &OpenSqlite},
    {"postgresql://", SqlDialect::kPostgresql, &OpenPostgresql},
    {"postgres://", SqlDialect::kPostgresql, &OpenPostgresql},
};

Result<const Scheme*> SchemeOf(std::string_view url) {
  for (const Scheme& scheme : kSchemes) {
    // substr stops at the end of a shorter URL, which then simply compares unequal. The match is
    // case-sensitive, and the pointer returned stays valid because the table is static.
    if (url.substr(0, scheme.prefix.size()) == scheme.prefix) return &scheme;
  }
  // A URL of another form may still hold a password; it is shown without one.
  return Status::InvalidArgument("unknown database URL '" + RedactedUrl(url).text() +
                                 "' (expected sqlite:PATH or postgresql://...)");
}

}  // namespace

Result<SqlDialect> DialectOf(std::string_view url) {
  Result<const Scheme*> scheme = SchemeOf(url);
  if (!scheme.ok()) return scheme.status();
  return (*scheme)->dialect;
}

Result<std::unique_ptr<Connection>> OpenDatabase(std::string_view url, const DatabaseOptions& options) {
  Result<const Scheme*> scheme = SchemeOf(url);
  if (!scheme.ok()) return scheme.status();
  // For "sqlite:build/demo.sqlite" the prefix is 7 characters long, so the opener gets
  // "build/demo.sqlite" as its rest.
  Result<std::unique_ptr<Connection>> opened = (*scheme)->open(url, url.substr((*scheme)->prefix.size()), options);
  // wrap sees only connections that did open, and takes ownership of them; a failure goes back as
  // it is.
  if (!opened.ok() || !options.wrap) return opened;
  return options.wrap(std::move(opened).value());
}

}  // namespace ys007
