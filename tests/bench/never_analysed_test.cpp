// The benchmark's never-analysed ledger on PostgreSQL: its times are those of
// that case only while the planner knows nothing of the tables, and the check
// the benchmark runs on every copy is what tells.

#include "bench/support/never_analysed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_data.h"
#include "host/schema_script.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testing::Exec;
using testing::Scalar;

// Loaded with a real ledger after the setup, the database has nothing to
// show; then each way a planner learns about a table is seen on that table
// and no other: an index made after the load counts the rows as VACUUM does.
TEST(NeverAnalysedTest, ALedgerLoadedAfterTheSetupHasNoStatisticsAndEachWayToGainThemIsSeen) {
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  auto created = testing::TestDatabase::Create(testing::Engine::kPostgresql);
  ASSERT_TRUE(created.ok()) << created.status().message();
  auto opened = (*created)->Connect();
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Connection& db = **opened;
  Exec(db, SchemaScript(*catalogue, SqlDialect::kPostgresql) + bench::NeverAnalysedSetupScript(*catalogue));
  auto written = bench::WriteBenchLiveData(db, {3000, bench::BenchMix::kFull, 1});
  ASSERT_TRUE(written.ok()) << written.status().message();

  auto known = bench::PlannerKnowledgeOf(db, *catalogue);
  ASSERT_TRUE(known.ok()) << known.status().message();
  EXPECT_THAT(*known, ::testing::IsEmpty());
  EXPECT_EQ(Scalar(db, "SELECT count(*) FROM pg_indexes WHERE indexname = 'dys002_cgsh_ckjn'"), 1);

  // One statement each: VACUUM runs in no transaction block. The history
  // table is empty, so autovacuum, on again there, has nothing to analyse.
  for (const char* sql : {"ANALYZE DYS005", "VACUUM DYS013", "CREATE INDEX late ON DYS008 (NJE)",
                          "ALTER TABLE DYS002ls RESET (autovacuum_enabled)"}) {
    Exec(db, sql);
  }
  known = bench::PlannerKnowledgeOf(db, *catalogue);
  ASSERT_TRUE(known.ok()) << known.status().message();
  EXPECT_THAT(*known, UnorderedElementsAre(AllOf(HasSubstr("DYS005: "), HasSubstr("columns with statistics")),
                                           AllOf(HasSubstr("DYS005: "), HasSubstr("row count")),
                                           AllOf(HasSubstr("DYS013: "), HasSubstr("row count")),
                                           AllOf(HasSubstr("DYS008: "), HasSubstr("row count")),
                                           HasSubstr("DYS002ls: autovacuum on")));
}

}  // namespace
}  // namespace ys007
