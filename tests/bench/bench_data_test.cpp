// The benchmark's ledger: the same for the same seed, and with rows that move
// and rows that stay in every step, so that a benchmark run exercises both.

#include "bench/support/bench_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

// Writes benchmark ledgers into SQLite files in a temporary directory and checks the properties
// that a benchmark run relies on. Ledger builds one database from the catalogue's schema, then
// live rows, then optional history rows, and hands the open connection to the test. The tests
// either compare whole ledgers table by table or run the set-based archive on them company by
// company and count what moved and what stayed. Within a test the companies share one database, so
// a later company is archived in the state the earlier ones left.
class BenchDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_ = testing::LoadBuiltInCatalogue();
    // A fatal failure here keeps the test body from running, which is why the tests dereference
    // catalogue_ unchecked.
    ASSERT_TRUE(catalogue_);
  }

  // Returns null only when the database cannot be opened; a failed write is recorded as a test
  // failure but the connection still comes back. Each ledger within a test needs its own file
  // name, because the schema is created in it from scratch.
  std::unique_ptr<Connection> Ledger(const std::string& name, std::uint64_t seed, std::int64_t live,
                                     std::int64_t history,
                                     bench::BenchCompanySet companies = bench::BenchCompanySet::kMixed) {
    auto opened = OpenDatabase("sqlite:" + dir_.File(name).string(), {.create_if_missing = true, .connect_timeout_s = {}});
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    if (!opened.ok()) return nullptr;
    testing::Exec(**opened, SqliteSchemaScript(*catalogue_));
    auto written = bench::WriteBenchLiveData(**opened, {live, bench::BenchMix::kFull, seed, companies});
    EXPECT_TRUE(written.ok()) << written.status().message();
    // With a history of 0 the history tables stay empty until an archive fills them.
    if (history > 0) {
      written = bench::WriteBenchHistoryData(**opened, {history, bench::BenchMix::kFull, seed, companies});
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
  // Differs from the first ledger in its seed alone, so the last check fails if the generator
  // ignores the seed or the comparison finds everything equal.
  std::unique_ptr<Connection> other = Ledger("other.sqlite", 4, 3000, 2000);
  ASSERT_TRUE(first && again && other);
  const std::vector<std::string> tables = SchemaTables(*catalogue_);
  auto same = bench::CompareTables(*first, *again, *catalogue_, tables);
  ASSERT_TRUE(same.ok()) << same.status().message();
  EXPECT_TRUE(same->same());
  auto different = bench::CompareTables(*first, *other, *catalogue_, tables);
  ASSERT_TRUE(different.ok()) << different.status().message();
  EXPECT_FALSE(different->same());
}

// The history rows must never hold a key that an archived row needs: the
// baseline's copies would fail on it.
TEST_F(BenchDataTest, EveryStepOfEveryCompanyMovesSomeRowsAndKeepsOthers) {
  const struct {
    const char* name;
    bench::BenchCompanySet companies;
  } cases[] = {{"mixed", bench::BenchCompanySet::kMixed}, {"eight equal", bench::BenchCompanySet::kEightEqual}};
  for (const auto& c : cases) {
    std::unique_ptr<Connection> db = Ledger(std::string(c.name) + ".sqlite", 1, 40000, 20000, c.companies);
    ASSERT_TRUE(db) << c.name;
    for (const bench::BenchCompany& co : bench::BenchCompanies(c.companies)) {
      auto run = bench::RunSetBasedArchive(*db, *catalogue_, bench::SqliteSetBasedDialect(), co.code,
                                           bench::AllArchiveSteps());
      ASSERT_TRUE(run.ok()) << c.name << " " << co.code << ": " << run.status().message();
      for (const bench::StepRun& step : run->steps) {
        for (const bench::MovedRows& m : step.moved) {
          EXPECT_GT(m.rows, 0) << c.name << " " << co.code << " " << m.table;
          // Counted after the company's run, so these are rows the archive left in place.
          EXPECT_GT(Scalar(*db, "SELECT count(*) FROM " + m.table + " WHERE CGSH = '" + co.code + "'"), 0)
              << c.name << " " << co.code << " " << m.table;
        }
      }
    }
  }
}

// Companies archived side by side are timed as a whole, so a company that
// moves far more than the others, or has no rows in some table, would make
// the figures those of one company alone.
TEST_F(BenchDataTest, EightEqualCompaniesHaveRowsInEveryLiveTableAndMoveAboutAlike) {
  std::unique_ptr<Connection> db = Ledger("eight.sqlite", 1, 40000, 0, bench::BenchCompanySet::kEightEqual);
  ASSERT_TRUE(db);
  const std::span<const bench::BenchCompany> companies = bench::BenchCompanies(bench::BenchCompanySet::kEightEqual);
  ASSERT_EQ(companies.size(), 8u);
  EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM dzz001"), 8);
  std::vector<std::int64_t> moved;
  for (const bench::BenchCompany& co : companies) {
    for (const RowSetDefinition& d : catalogue_->definitions()) {
      // The suffix marks history tables, as in DYS005ls; this ledger starts without history rows,
      // so a count there would say nothing about the live data.
      if (d.name.ends_with("ls")) continue;
      EXPECT_GT(Scalar(*db, "SELECT count(*) FROM " + d.update_table + " WHERE CGSH = '" + co.code + "'"), 0)
          << co.code << " " << d.update_table;
    }
    // Runs after the counts above, since archiving takes rows out of the live tables.
    auto run =
        bench::RunSetBasedArchive(*db, *catalogue_, bench::SqliteSetBasedDialect(), co.code, bench::AllArchiveSteps());
    ASSERT_TRUE(run.ok()) << co.code << ": " << run.status().message();
    // Totals all steps and tables, so companies may differ within a single step as long as their
    // overall work is alike.
    std::int64_t rows = 0;
    for (const bench::StepRun& step : run->steps) {
      for (const bench::MovedRows& m : step.moved) rows += m.rows;
    }
    moved.push_back(rows);
  }
  const auto [fewest, most] = std::minmax_element(moved.begin(), moved.end());
  EXPECT_GT(*fewest, 0);
  // The bound is strict and relative to the smallest total: if the fewest is 1000 rows, a most of
  // 1099 passes and 1101 fails.
  EXPECT_LT(static_cast<double>(*most), 1.1 * static_cast<double>(*fewest))
      << "moved rows range from " << *fewest << " to " << *most;
}

}  // namespace
}  // namespace ys007
