/*
 * Fills a scratch database with the demo data once the catalogue has loaded; if it has not, the
 * ASSERT returns early and db_ stays null.
 */
#include "tests/support/demo_database_test.h"

#include "tests/support/built_in_catalogue.h"
#include "tests/support/sql.h"

namespace ys007::testing {

void DemoDatabase::OpenDemo(const TestEngine& engine) {
  catalogue_ = LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue_);
  db_ = engine.make(dir_, "run");
  FillWithDemo(*db_, *catalogue_);
}

void DemoDatabase::Elsewhere(const std::string& sql) {
  std::unique_ptr<Connection> other = db_->Connect();
  ASSERT_TRUE(other);
  Exec(*other, sql);
}

}  // namespace ys007::testing
