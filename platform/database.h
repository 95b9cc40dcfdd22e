// The database backend interface: what the runtime needs of a database driver.
//
// Two backends implement it (SQLite here, PostgreSQL beside it); tests wrap a
// real one to inject faults. Nothing above this interface includes a driver
// header. A Connection is used from one thread at a time.
//
// Statements are written with '?' for every bound value; a backend whose
// driver spells placeholders otherwise translates them. Values are bound and
// returned as StoredValue, the driver's own representation, so that what was
// read can be written back unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/row.h"
#include "platform/status.h"
#include "platform/stored_value.h"

namespace ys007 {

// A prepared statement. It stays valid as long as the Connection that made it
// and may be executed any number of times with new values.
class Statement {
 public:
  virtual ~Statement() = default;

  // Runs a statement that returns rows and hands each row to `on_row`, in the
  // order the database returns them. An error stops the reading: rows already
  // handed over stay with the caller and the error comes back.
  virtual Status Query(std::span<const StoredValue> values,
                       const std::function<void(SharedRow)>& on_row) = 0;

  // Runs a statement that returns no rows; success carries the number of rows
  // it inserted, changed or deleted.
  virtual Result<std::int64_t> Execute(std::span<const StoredValue> values) = 0;

  // Number of '?' placeholders, checked by callers before they bind.
  virtual int parameter_count() const = 0;

  // The names of the columns a statement returns, as the database reports
  // them; empty for a statement that returns none.
  virtual std::vector<std::string> ColumnNames() const = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Prepares `sql`, or returns the statement prepared earlier for the same
  // text. The Connection owns the statement. Fails with kDatabaseError when the
  // database rejects the text (an unknown table or column, a syntax error).
  virtual Result<Statement*> Prepare(std::string_view sql) = 0;

  // Starts a transaction in which no other connection can write until it ends:
  // what this connection reads stays as it was until its own writes.
  virtual Status Begin() = 0;
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;

  // True between a Begin that succeeded and the end of that transaction,
  // whether the end came from Commit, Rollback or from the database itself
  // (SQLite rolls back on its own after some errors).
  virtual bool InTransaction() const = 0;

  // Runs SQL text that binds no values, one or more statements separated by
  // ';' (schema scripts, demo data). Bypasses the statement cache.
  virtual Status ExecuteScript(std::string_view sql) = 0;

  // A short name of the database for messages ("sqlite:/tmp/a.db").
  virtual std::string Describe() const = 0;
};

}  // namespace ys007
