// Opening the database that a URL on the command line names.
//
//   sqlite:PATH                      an existing SQLite database file
//   postgresql://... postgres://...  a PostgreSQL database, in libpq's URL form:
//                                    postgresql://[user[:password]@][host][:port][/dbname][?name=value&...]
//                                    (a unix-socket folder as host=/path); libpq's
//                                    environment and ~/.pgpass fill in the rest
//
// Messages never show a password: they name the URL without it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "host/schema_script.h"
#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007 {

struct DatabaseOptions {
  int busy_timeout_ms = 5000;      // how long to wait for another writer's lock
  bool create_if_missing = false;  // only `demo` creates a database (an SQLite file)
  bool read_only = false;          // `check` only looks: nothing it runs can write
  // Seconds to wait for a PostgreSQL server; unset leaves it to the URL, then
  // to PGCONNECT_TIMEOUT, then to 10 seconds.
  std::optional<int> connect_timeout_s;
  // When set, each connection opened is handed to it and the connection it
  // gives back is the one used: the interrupt watch wraps them so
  // (host/run/interrupt_watch.h), and SIGINT and SIGTERM then interrupt them.
  std::function<std::unique_ptr<Connection>(std::unique_ptr<Connection>)> wrap = nullptr;
};

// kInvalidArgument for a URL of another form; the backend's error when the
// database cannot be opened (kNotFound for a missing SQLite file).
Result<std::unique_ptr<Connection>> OpenDatabase(std::string_view url, const DatabaseOptions& options);

// The SQL dialect of the database a URL names; kInvalidArgument for a URL of another form.
Result<SqlDialect> DialectOf(std::string_view url);

}  // namespace ys007
