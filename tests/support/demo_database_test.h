// DemoDatabaseTest: the fixture of the tests that start from the demo
// database (host/demo_data.h) of one engine, the engine being the test's
// parameter. Tests for every engine are instantiated over TestEngines(),
// tests of what only one engine can do over that engine alone.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "catalogue/catalogue.h"
#include "tests/support/scratch_database.h"
#include "tests/support/temp_dir.h"

namespace ys007::testing {

class DemoDatabaseTest : public ::testing::TestWithParam<TestEngine> {
 protected:
  // Loads the built-in catalogue and fills db_ with the demo of both companies.
  void SetUp() override;

  TempDir dir_;
  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<ScratchDatabase> db_;
};

}  // namespace ys007::testing
