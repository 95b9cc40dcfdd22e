// SchemaDatabaseTest: the fixture of the tests of the archive's steps, run
// once on each engine: a fresh database holding the tables that `ys007
// schema` creates from the built-in catalogue, a connection to it and the
// catalogue.
//
//   class NoteStepTest : public testing::SchemaDatabaseTest {
//     void SetUp() override { OpenDatabase("INSERT INTO dzz001 VALUES ('01', '2026', '11');"); }
//   };
//   INSTANTIATE_TEST_SUITE_P(Engines, NoteStepTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);
//
// A test that shapes some tables itself starts from OpenEmptyDatabase.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/data/database.h"
#include "tests/support/test_database.h"

namespace ys007::testing {

// The dialect of the schema an engine takes.
SqlDialect DialectOf(Engine engine);

// The table of `d` as another tool may have made it: on SQLite without
// declared types, so that every value stays as it was written (text text, a
// real a real); on PostgreSQL, which has no such column, with the loosest
// type of each kind (text, numeric of any scale, timestamp). Its key is
// unique but may hold a null on both engines (a PostgreSQL primary key may
// not). Names are unquoted.
std::string UntypedTable(Engine engine, const RowSetDefinition& d);

class SchemaDatabaseTest : public ::testing::TestWithParam<Engine> {
 protected:
  // Makes the database, then runs `seed` on it; a PostgreSQL one has
  // `encoding` as its server encoding. A second call starts afresh.
  void OpenDatabase(const std::string& seed, const std::string& encoding = "UTF8");
  // The same without any table, for a test that makes its tables itself.
  void OpenEmptyDatabase(const std::string& encoding = "UTF8");

  Engine engine() const { return GetParam(); }
  bool sqlite() const { return engine() == Engine::kSqlite; }

  std::unique_ptr<TestDatabase> database_;  // first: outlives the connection to it
  std::unique_ptr<Connection> db_;
  std::unique_ptr<Catalogue> catalogue_;
};

}  // namespace ys007::testing
