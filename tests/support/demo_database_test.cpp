#include "tests/support/demo_database_test.h"

namespace ys007::testing {

void DemoDatabaseTest::SetUp() {
  auto catalogue = Catalogue::LoadBuiltIn();
  ASSERT_TRUE(catalogue.ok()) << catalogue.status().message();
  catalogue_ = std::make_unique<Catalogue>(std::move(catalogue).value());
  db_ = GetParam().make(dir_, "run");
  FillWithDemo(*db_, *catalogue_);
}

}  // namespace ys007::testing
