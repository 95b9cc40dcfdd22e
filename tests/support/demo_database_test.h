// DemoDatabaseTest: the fixture of the tests that start from the demo
// database (host/demo/demo_data.h) of one engine, the engine being the test's
// parameter. Tests for every engine are instantiated over TestEngines(),
// tests of what only one engine can do over that engine alone.
//
// SqliteDemoDatabaseTest is the same on SQLite without a parameter, for the
// suites of faults only SQLite can make whose tests take parameters of their
// own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "tests/support/scratch_database.h"
#include "tests/support/temp_dir.h"

namespace ys007::testing {

// What both fixtures hold: the folder, the catalogue and the demo database.
class DemoDatabase {
 protected:
  // Loads the built-in catalogue and fills db_ on `engine` with the demo of
  // both companies.
  void OpenDemo(const TestEngine& engine);

  // Runs `sql` on a connection of its own, as another program would.
  void Elsewhere(const std::string& sql);

  TempDir dir_;
  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<ScratchDatabase> db_;
};

class DemoDatabaseTest : public ::testing::TestWithParam<TestEngine>, protected DemoDatabase {
 protected:
  void SetUp() override { OpenDemo(GetParam()); }
};

class SqliteDemoDatabaseTest : public ::testing::Test, protected DemoDatabase {
 protected:
  void SetUp() override { OpenDemo(SqliteEngine()); }
};

}  // namespace ys007::testing
