// Opening the database that a URL on the command line names.
//
//   sqlite:PATH                an existing SQLite database file
//   postgresql://...           a PostgreSQL server (not built into this version)
#pragma once

#include <memory>
#include <string_view>

#include "platform/database.h"
#include "platform/status.h"

namespace ys007 {

struct DatabaseOptions {
  int busy_timeout_ms = 5000;      // how long to wait for another writer's lock
  bool create_if_missing = false;  // only `demo` creates a database
};

// kInvalidArgument for a URL of another form; the backend's error when the
// database cannot be opened (kNotFound for a missing SQLite file).
Result<std::unique_ptr<Connection>> OpenDatabase(std::string_view url, const DatabaseOptions& options);

}  // namespace ys007
