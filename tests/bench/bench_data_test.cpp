// The benchmark's ledger: the same for the same seed, and with rows that move
// and rows that stay in every step, so that a benchmark run exercises both.

#include "bench/support/bench_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bench/support/set_based_archive.h"
#include "bench/support/table_digest.h"
#include "catalogue/catalogue.h"
#include "host/database_url.h"
#include "host/schema_script.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using testing::Scalar;

// Generates SQLite ledgers from a seed and a number of live and history rows, then checks them in
// two ways. One test compares whole databases table by table to tie the contents to the seed; the
// other runs the set-based archive over a ledger, company after company, and looks at what moved
// and what stayed.
class BenchDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_ = testing::LoadBuiltInCatalogue();
    ASSERT_TRUE(catalogue_);
  }

  // Creates the schema first, then the live rows, then history rows if asked for; both writers get
  // the same seed. Returns null only when the database cannot be opened, so callers assert on the
  // pointer. A failed write is reported as a test failure, but the connection still comes back.
  std::unique_ptr<Connection> Ledger(const std::string& name, std::uint64_t seed, std::int64_t live,
                                     std::int64_t history) {
    auto opened = OpenDatabase("sqlite:" + dir_.File(name).string(), {.create_if_missing = true, .connect_timeout_s = {}});
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    if (!opened.ok()) return nullptr;
    testing::Exec(**opened, SqliteSchemaScript(*catalogue_));
    auto written = bench::WriteBenchLiveData(**opened, {live, bench::BenchMix::kFull, seed});
    EXPECT_TRUE(written.ok()) << written.status().message();
    if (history > 0) {
      written = bench::WriteBenchHistoryData(**opened, {history, bench::BenchMix::kFull, seed});
      EXPECT_TRUE(written.ok()) << written.status().message();
    }
    return std::move(opened).value();
  }

  TempDir dir_;
  std::unique_ptr<Catalogue> catalogue_;
};

TEST_F(BenchDataTest, TheSameSeedWritesTheSameLedger) {
  std::unique_ptr<Connection> first = Ledger("first.sqlite", 3, 3000, 2000);
  std::unique_ptr<Connection> again = Ledger("again.sqlite", 3, 3000, 2000);
  std::unique_ptr<Connection> other = Ledger("other.sqlite", 4, 3000, 2000);
  ASSERT_TRUE(first && again && other);
  const std::vector<std::string> tables = SchemaTables(*catalogue_);
  auto same = bench::CompareTables(*first, *again, *catalogue_, tables);
  ASSERT_TRUE(same.ok()) << same.status().message();
  EXPECT_TRUE(same->same());
  // Without this half, a generator that ignored its seed would pass.
  auto different = bench::CompareTables(*first, *other, *catalogue_, tables);
  ASSERT_TRUE(different.ok()) << different.status().message();
  EXPECT_FALSE(different->same());
}

// The history rows must never hold a key that an archived row needs: the
// baseline's copies would fail on it.
TEST_F(BenchDataTest, EveryStepOfEveryCompanyMovesSomeRowsAndKeepsOthers) {
  std::unique_ptr<Connection> db = Ledger("ledger.sqlite", 1, 40000, 20000);
  ASSERT_TRUE(db);
  // The companies share one ledger, so each run starts from what the earlier ones left.
  for (const bench::BenchCompany& co : bench::BenchCompanies()) {
    auto run =
        bench::RunSetBasedArchive(*db, *catalogue_, bench::SqliteSetBasedDialect(), co.code, bench::AllArchiveSteps());
    ASSERT_TRUE(run.ok()) << co.code << ": " << run.status().message();
    for (const bench::StepRun& step : run->steps) {
      for (const bench::MovedRows& m : step.moved) {
        EXPECT_GT(m.rows, 0) << co.code << " " << m.table;
        // Counted after the whole run, so these are the company's rows that no step took out of
        // the live table.
        EXPECT_GT(Scalar(*db, "SELECT count(*) FROM " + m.table + " WHERE CGSH = '" + co.code + "'"), 0)
            << co.code << " " << m.table;
      }
    }
  }
}

}  // namespace
}  // namespace ys007
