// ScratchDatabase: a database that a reliability test sets back, copies and
// inspects as often as it needs, on one engine.
//
// The tests of faults, crashes, concurrent runs and bad input are written
// against this interface and run once per engine of TestEngines(), so that a
// new backend joins them by adding its engine there. Whatever is engine
// specific (how a database is copied, which tables it has, how it checks its
// own consistency, its CREATE dialect) lives behind it.
//
// A ScratchDatabase lives in a TempDir that outlives it. CopyFrom replaces
// the contents underneath any connection, so every connection to the target
// must be closed first; CopyRowsFrom works through an open one. Used from
// one thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/data/database.h"
#include "tests/support/temp_dir.h"

namespace ys007::testing {

class ScratchDatabase {
 public:
  virtual ~ScratchDatabase() = default;

  // A new connection, which waits up to `busy_timeout_ms` for another
  // connection's lock. Fails the test and returns null when it cannot open.
  virtual std::unique_ptr<Connection> Connect(int busy_timeout_ms = 5000) const = 0;
  // The --db argument that makes the ys007 program use this database.
  virtual std::string Url() const = 0;
  // Makes this database an exact copy of `other`, of the same engine.
  virtual void CopyFrom(const ScratchDatabase& other) = 0;
  // Makes the rows of every table those of `other`, through `db`, a
  // connection to this database that stays open, in one transaction. Both
  // must have the same tables and no triggers, which the copy would set off.
  virtual void CopyRowsFrom(const ScratchDatabase& other, Connection& db) const = 0;
  // A new, empty database of the same engine beside this one.
  virtual std::unique_ptr<ScratchDatabase> Sibling(std::string_view name) const = 0;
  // Every table that holds rows, its own bookkeeping tables included.
  virtual std::vector<std::string> Tables(Connection& db) const = 0;
  // What the engine's own consistency check reports; empty when all is well.
  virtual std::string IntegrityProblems(Connection& db) const = 0;
  // The CREATE statements of every table the archive uses, in the engine's dialect.
  virtual std::string SchemaScript(const Catalogue& catalogue) const = 0;
  // The dialect its demo data and schema are written in.
  virtual SqlDialect dialect() const = 0;
};

struct TestEngine {
  std::string name;  // a test-name part: "Sqlite"
  std::function<std::unique_ptr<ScratchDatabase>(const TempDir& dir, std::string_view name)> make;
};
inline void PrintTo(const TestEngine& engine, std::ostream* out) { *out << engine.name; }

// The engines every reliability test runs on.
std::vector<TestEngine> TestEngines();
// The SQLite engine alone, for the tests of faults only SQLite can make.
TestEngine SqliteEngine();
// The PostgreSQL engine alone: databases on the test server
// (test_database.h), one each, dropped with the object.
TestEngine PostgresqlEngine();

// Names the instances of a test over TestEngines() after their engine.
struct TestEngineName {
  std::string operator()(const ::testing::TestParamInfo<TestEngine>& instance) const { return instance.param.name; }
};

// Creates the schema and the demo data of both companies (host/demo/demo_data.h)
// in `db`, which must be empty.
void FillWithDemo(const ScratchDatabase& db, const Catalogue& catalogue);

// Adds `copies` copies of every row of `company` in each live table the
// archive run reads, so that a run takes long enough to be interrupted in
// any of its steps. A copy differs from its row in one key column, which
// gets "#<copy>" appended, the same for a parent and its dependants (an
// invoice and its receipts and lines, a note and its usage, a claim and the
// receipts of its detail code), so that what moves with what stays the same.
// The appended text may overflow the column's declared length, which SQLite
// does not hold a text to; on PostgreSQL, which does, those columns are
// widened first, in the live and the history table alike.
void AddCopiesOfCompany(const ScratchDatabase& db, const Catalogue& catalogue, const std::string& company, int copies);

}  // namespace ys007::testing
