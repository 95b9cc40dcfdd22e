// The benchmark's baseline and the archive, on each engine, on a ledger where
// the two would part if either summed amounts in binary floating point.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/set_based_archive.h"
#include "bench/support/table_digest.h"
#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "tests/support/archive_press.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Engine;
using testing::TestDatabase;

// Notes of 0.30 and their usage: used up by 0.10 and 0.20 (0.30000000000000004
// in doubles), by 0.05 and 0.25 (quarters, which doubles add exactly), used in
// part, and used beyond; and one amount of a large sum of dimes.
constexpr const char* kNotes = R"(
  INSERT INTO dzz001 VALUES ('01', '2026', '11');
  INSERT INTO DYS005 (CGSH, CPJH, NHPJE, lhxbs) VALUES
    ('01', 'dimes', '0.30', 1), ('01', 'quarters', '0.30', 1), ('01', 'in-part', '0.30', 1),
    ('01', 'beyond', '0.30', 1), ('01', 'many', '12345.70', 1);
  INSERT INTO DYS021 (CGSH, CPJH, CFPH, DCZRQ, NFPJE) VALUES
    ('01', 'dimes', 'F1', '2025-01-02 10:00:00', '0.10'), ('01', 'dimes', 'F2', '2025-01-03 10:00:00', '0.20'),
    ('01', 'quarters', 'F3', '2025-01-04 10:00:00', '0.05'), ('01', 'quarters', 'F4', '2025-01-05 10:00:00', '0.25'),
    ('01', 'in-part', 'F5', '2025-01-06 10:00:00', '0.10'), ('01', 'in-part', 'F6', '2025-01-07 10:00:00', '0.10'),
    ('01', 'beyond', 'F7', '2025-01-08 10:00:00', '0.20'), ('01', 'beyond', 'F8', '2025-01-09 10:00:00', '0.20'),
    ('01', 'many', 'F9', '2025-01-10 10:00:00', '1234.10'), ('01', 'many', 'F10', '2025-01-11 10:00:00', '5678.20'),
    ('01', 'many', 'F11', '2025-01-12 10:00:00', '5433.40');
)";

class BaselineAgreesTest : public ::testing::TestWithParam<Engine> {
 protected:
  std::unique_ptr<TestDatabase> Ledger() {
    auto created = TestDatabase::Create(GetParam());
    EXPECT_TRUE(created.ok()) << created.status().message();
    if (!created.ok()) return nullptr;
    auto db = (*created)->Connect();
    EXPECT_TRUE(db.ok()) << db.status().message();
    if (!db.ok()) return nullptr;
    testing::Exec(**db, SchemaScript(*catalogue_, testing::DialectOf(GetParam())) + kNotes);
    return std::move(created).value();
  }

  std::unique_ptr<Catalogue> catalogue_ = testing::LoadBuiltInCatalogue();
};

INSTANTIATE_TEST_SUITE_P(Engines, BaselineAgreesTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

// Regression: on SQLite the baseline summed note usage in doubles, so a note
// of 0.30 used up by 0.10 and 0.20 stayed where the archive moved it.
TEST_P(BaselineAgreesTest, NotesUsedUpInDimesMoveOnBothSides) {
  ASSERT_TRUE(catalogue_);
  std::unique_ptr<TestDatabase> archived = Ledger();
  std::unique_ptr<TestDatabase> set_based = Ledger();
  ASSERT_TRUE(archived && set_based);
  auto a = archived->Connect();
  auto b = set_based->Connect();
  ASSERT_TRUE(a.ok() && b.ok());

  testing::RunResult pressed = testing::PressOnce(**a, "01");
  ASSERT_EQ(pressed.outcome, ArchiveOutcome::kCommitted) << ::testing::PrintToString(pressed.diagnostics);
  const bench::ArchiveStep notes[] = {bench::ArchiveStep::kNotes};
  auto run = bench::RunSetBasedArchive(
      **b, *catalogue_,
      GetParam() == Engine::kSqlite ? bench::SqliteSetBasedDialect() : bench::PostgresqlSetBasedDialect(), "01",
      notes);
  ASSERT_TRUE(run.ok()) << run.status().message();

  const std::vector<std::string> moved = {"dimes", "many", "quarters"};
  EXPECT_EQ(testing::Column(**a, "SELECT CPJH FROM DYS005ls ORDER BY 1"), moved);
  EXPECT_EQ(testing::Column(**b, "SELECT CPJH FROM DYS005ls ORDER BY 1"), moved);
  const std::vector<std::string> tables = {"DYS005", "DYS005ls", "DYS021", "DYS021ls"};
  auto compared = bench::CompareTables(**a, **b, *catalogue_, tables);
  ASSERT_TRUE(compared.ok()) << compared.status().message();
  EXPECT_TRUE(compared->same());
}

}  // namespace
}  // namespace ys007
