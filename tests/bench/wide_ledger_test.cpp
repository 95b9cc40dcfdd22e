// The benchmark's second ledger: its balance tables laid out as a site's own
// (amounts in doubles, the year as text) with an audit trigger, two
// companies, six of each company's seven years of balances moving.

#include "bench/support/wide_ledger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_data.h"
#include "bench/support/set_based_archive.h"
#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Engine;
using testing::Scalar;

// Runs one ledger through its whole life on each engine: schema and wide layout first, then
// generated data, then the set-based archive for one company after the other in the same database.
// The counts taken around each run tie the live table, the history table and the audit table
// together, filtered by company so that one company's rows cannot make up for another's.
class WideLedgerTest : public ::testing::TestWithParam<Engine> {};

INSTANTIATE_TEST_SUITE_P(Engines, WideLedgerTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

TEST_P(WideLedgerTest, KeepsAmountsInDoublesAndAuditsEveryMovedBalance) {
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  auto created = testing::TestDatabase::Create(GetParam());
  ASSERT_TRUE(created.ok()) << created.status().message();
  auto opened = (*created)->Connect();
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Connection& db = **opened;
  const SqlDialect dialect = testing::DialectOf(GetParam());
  Result<std::string> layout = bench::WideLedgerScript(*catalogue, dialect);
  ASSERT_TRUE(layout.ok()) << layout.status().message();
  // The layout goes in before any row is written, so the load itself has to store its values in
  // the changed columns.
  testing::Exec(db, SchemaScript(*catalogue, dialect) + *layout);
  auto written = bench::WriteBenchLiveData(
      db, {7000, bench::BenchMix::kBalancesOnly, 1, bench::BenchCompanySet::kTwo, bench::BenchLedger::kWide});
  ASSERT_TRUE(written.ok()) << written.status().message();

  // As stored: every amount a double, the year a text.
  const std::string stored =
      GetParam() == Engine::kSqlite
          ? "SELECT DISTINCT typeof(NQCYE1) || ' ' || typeof(NMJ7) || ' ' || typeof(NMD14) || ' ' || typeof(CKJN) "
            "FROM DYS002"
          : "SELECT string_agg(DISTINCT data_type, ' ') FROM information_schema.columns WHERE table_name = 'dys002' "
            "AND column_name IN ('nqcye1', 'nmj7', 'nmd14', 'ckjn')";
  // SQLite types each value, so DISTINCT gives a single row only if all rows agree; PostgreSQL
  // types the column, and its three equal amount types collapse into one name.
  EXPECT_EQ(testing::Column(db, stored),
            std::vector<std::string>{GetParam() == Engine::kSqlite ? "real real real text" : "double precision text"});

  const std::vector<std::string> companies = {"01", "02"};
  EXPECT_EQ(testing::Column(db, "SELECT cgsh FROM dzz001 ORDER BY 1"), companies);
  for (const std::string& co : companies) {
    const std::string of_company = " WHERE CGSH = '" + co + "'";
    // Counted before the run, while the years about to move are still in the live table.
    const std::int64_t balances = Scalar(db, "SELECT count(*) FROM DYS002" + of_company);
    // With no balances both equalities below would hold as 0 = 0 and prove nothing.
    ASSERT_GT(balances, 0) << co;
    auto run = bench::RunSetBasedArchive(db, *catalogue,
                                         GetParam() == Engine::kSqlite ? bench::SqliteSetBasedDialect()
                                                                       : bench::PostgresqlSetBasedDialect(),
                                         co, bench::AllArchiveSteps());
    ASSERT_TRUE(run.ok()) << co << ": " << run.status().message();
    const std::int64_t moved = Scalar(db, "SELECT count(*) FROM DYS002ls" + of_company);
    // Multiplied out because integer division would hide a remainder: 600 moved of 701 gives 4200
    // against 4206, while 701 * 6 / 7 rounds down to 600.
    EXPECT_EQ(moved * 7, balances * 6) << co;
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM DYS002ls_audit" + of_company), moved) << co;
  }
}

}  // namespace
}  // namespace ys007
