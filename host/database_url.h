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

#include <memory>
#include <optional>
#include <string_view>

#include "host/run/interrupt_watch.h"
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
  // When set, the connection is watched: SIGINT and SIGTERM interrupt it.
  InterruptWatch* interrupts = nullptr;
};

// kInvalidArgument for a URL of another form; the backend's error when the
// database cannot be opened (kNotFound for a missing SQLite file).
Result<std::unique_ptr<Connection>> OpenDatabase(std::string_view url, const DatabaseOptions& options);

// The SQL dialect of the database a URL names; kInvalidArgument for a URL of another form.
Result<SqlDialect> DialectOf(std::string_view url);

}  // namespace ys007
