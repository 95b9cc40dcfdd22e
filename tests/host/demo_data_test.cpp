// The demo database's sample data: what it holds, and that it matches what its
// header promises a person who runs the archive on it.

#include "host/demo/demo_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Column;
using testing::Engine;
using testing::Scalar;

class DemoDataTest : public testing::SchemaDatabaseTest {
 protected:
  void SetUp() override { OpenDatabase(""); }

  SqlDialect Dialect() const { return testing::DialectOf(engine()); }

  std::int64_t Count(const std::string& table, const std::string& where = "1=1") {
    return Scalar(*db_, "SELECT count(*) FROM " + table + " WHERE " + where);
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, DemoDataTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

TEST_P(DemoDataTest, FillsBothCompaniesAndEveryTable) {
  Status s = WriteDemoData(*db_, Dialect());
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Column(*db_, "SELECT cgsh || ' ' || cdqkjn || ' ' || cdqkjy FROM dzz001 ORDER BY cgsh"),
            (std::vector<std::string>{"01 2026 11", "02 2025 12"}));
  for (const RowSetDefinition& d : catalogue_->definitions()) {
    EXPECT_GT(Count(d.table, "CGSH = '01'"), 0) << d.table;
    EXPECT_GT(Count(d.table, "CGSH = '02'"), 0) << d.table;
  }
  // An invoice keeps its second customer code in the history table too.
  EXPECT_EQ(Count("DYS013", "CKHDM2 IS NULL"), 0);
  EXPECT_EQ(Count("DYS013LS", "CKHDM2 IS NULL"), 0);
}

// Each figure is the header's table; the conditions say in SQL what makes a
// row of each table move.
TEST_P(DemoDataTest, HoldsWhatTheHeaderSaysAnArchiveMoves) {
  Status s = WriteDemoData(*db_, Dialect());
  ASSERT_TRUE(s.ok()) << s.message();
  const std::string year = "(SELECT cdqkjn FROM dzz001 WHERE cgsh = T.CGSH)";
  const auto year_of = [](const std::string& column) { return "substr(CAST(" + column + " AS TEXT), 1, 4) <> "; };
  const std::string used_up =
      "n.lhxbs = 1 AND n.NHPJE = (SELECT coalesce(sum(u.NFPJE), 0) FROM DYS021 u "
      "WHERE u.CGSH = n.CGSH AND u.CPJH = n.CPJH)";
  const std::string earlier_month = "substr(CAST(T.DPZRQ AS TEXT), 1, 4) = " + year +
                                    " AND substr(CAST(T.DPZRQ AS TEXT), 6, 2) < "
                                    "(SELECT cdqkjy FROM dzz001 WHERE cgsh = T.CGSH)";
  struct Case {
    std::string table;
    std::string moves;
    std::int64_t moving_01, live_01, moving_02, live_02;
  };
  const Case cases[] = {
      {"DYS002", "T.CKJN <> " + year, 17, 23, 16, 22},
      {"DYS005", "EXISTS (SELECT 1 FROM DYS005 n WHERE n.CGSH = T.CGSH AND n.CPJH = T.CPJH AND " + used_up + ")",
       5, 11, 4, 8},
      {"DYS021", "EXISTS (SELECT 1 FROM DYS005 n WHERE n.CGSH = T.CGSH AND n.CPJH = T.CPJH AND " + used_up + ")",
       8, 14, 6, 10},
      {"DYS013", "T.LHXBS = 1", 6, 12, 5, 10},
      {"DYS008", "T.CFPH IN (SELECT CFPH FROM DYS013 i WHERE i.CGSH = T.CGSH AND i.LHXBS = 1)", 8, 11, 7, 9},
      {"DYS014", "T.CFPH IN (SELECT CFPH FROM DYS013 i WHERE i.CGSH = T.CGSH AND i.LHXBS = 1)", 11, 20, 8, 15},
      {"DYS015", "T.NHXBS = 1", 4, 8, 2, 6},
      {"DYS016", "T.CMXDM IN (SELECT CMXDM FROM DYS015 c WHERE c.CGSH = T.CGSH AND c.NHXBS = 1)", 5, 7, 3, 5},
      {"DYS009", year_of("T.DRQ") + year, 7, 11, 3, 7},
      {"DYS017", year_of("T.DCZRQ") + year + " AND T.NTXQ IS NULL AND length(CAST(T.NTXL AS TEXT)) <= 2", 5, 10, 2,
       7},
      {"DYS018", year_of("T.DCZRQ") + year + " AND date(T.DCZRQ) IS NOT NULL", 5,
       GetParam() == Engine::kSqlite ? 10 : 9, 2, 5},
      {"DYS020", year_of("T.DCZRQ") + year, 12, 20, 8, 16},
      // What `ys007 vouchers` moves.
      {"DYS006", earlier_month, 6, 14, 6, 12},
      {"DYS007", earlier_month, 17, 40, 17, 34},
      {"DYS012", earlier_month, 6, 14, 6, 12},
  };
  for (const Case& c : cases) {
    const std::string table = c.table + " T";
    EXPECT_EQ(Count(table, "T.CGSH = '01' AND " + c.moves), c.moving_01) << c.table << " of 01";
    EXPECT_EQ(Count(table, "T.CGSH = '01'"), c.live_01) << c.table << " of 01";
    EXPECT_EQ(Count(table, "T.CGSH = '02' AND " + c.moves), c.moving_02) << c.table << " of 02";
    EXPECT_EQ(Count(table, "T.CGSH = '02'"), c.live_02) << c.table << " of 02";
  }
}

// Text longer than its column's declared bytes is cut or refused by databases
// that hold char(n) to its length; UTF-8 never takes fewer bytes than GBK for
// these texts, so what fits here fits there.
TEST_P(DemoDataTest, TextFitsTheDeclaredLengths) {
  Status s = WriteDemoData(*db_, Dialect());
  ASSERT_TRUE(s.ok()) << s.message();
  for (const RowSetDefinition& d : catalogue_->definitions()) {
    for (const ColumnDefinition& column : d.columns) {
      if (column.type.kind() != ColumnType::Kind::kChar) continue;
      const std::string bytes = GetParam() == Engine::kSqlite ? "length(CAST(" + column.column_name + " AS BLOB))"
                                                              : "octet_length(" + column.column_name + ")";
      EXPECT_EQ(Count(d.table, bytes + " > " + std::to_string(column.type.length())),
                0)
          << column.database_name() << " " << column.type.ToString();
    }
  }
}

TEST_P(DemoDataTest, SecondWriteFailsAndLeavesTheFirstIntact) {
  Status first = WriteDemoData(*db_, Dialect());
  ASSERT_TRUE(first.ok()) << first.message();
  std::map<std::string, std::int64_t> before;
  for (const std::string& table : SchemaTables(*catalogue_)) before[table] = Count(table);

  Status second = WriteDemoData(*db_, Dialect());
  EXPECT_FALSE(second.ok()) << "the keys of the first write are taken";
  EXPECT_EQ(second.code(), Status::Code::kDatabaseError) << second.message();
  EXPECT_FALSE(db_->InTransaction()) << "the failed write left its transaction open";
  for (const auto& [table, rows] : before) EXPECT_EQ(Count(table), rows) << table;

  // With the ledger parameters gone, a third write gets past them and fails
  // only at the balances: what it wrote before must be rolled back.
  testing::Exec(*db_, "DELETE FROM dzz001");
  Status third = WriteDemoData(*db_, Dialect());
  EXPECT_FALSE(third.ok());
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Count("dzz001"), 0) << "rows of a failed write were committed";
  EXPECT_EQ(Count("DYS002"), before["DYS002"]);
}

}  // namespace
}  // namespace ys007
