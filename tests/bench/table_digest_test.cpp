// The benchmark's comparison of two databases: it must see every difference
// in the rows and none in their order, or a wrong archive passes unseen.

#include "bench/support/table_digest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "host/database_url.h"
#include "host/schema_script.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

std::unique_ptr<Connection> OpenNew(const TempDir& dir, const std::string& name) {
  auto opened = OpenDatabase("sqlite:" + dir.File(name).string(), {.create_if_missing = true, .connect_timeout_s = {}});
  EXPECT_TRUE(opened.ok()) << opened.status().message();
  return opened.ok() ? std::move(opened).value() : nullptr;
}

TEST(TableDigestTest, TellsRowsApartButNotTheirOrder) {
  struct Case {
    const char* name;
    const char* rows_b;  // the rows of b; a always holds (1, 'x'), (2, 'y'), (3, NULL)
    bool same;
  };
  const Case cases[] = {
      {"the same rows in another order", "(3, NULL), (1, 'x'), (2, 'y')", true},
      {"one value changed", "(1, 'x'), (2, 'z'), (3, NULL)", false},
      {"a null where a text was", "(1, NULL), (2, 'y'), (3, NULL)", false},
      {"a row missing", "(1, 'x'), (2, 'y')", false},
      {"a row twice", "(1, 'x'), (2, 'y'), (3, NULL), (3, NULL)", false},
      {"two rows that swapped a value", "(1, 'y'), (2, 'x'), (3, NULL)", false},
      {"a number stored as text", "('1', 'x'), (2, 'y'), (3, NULL)", false},
      {"an integer stored as a real", "(1.0, 'x'), (2, 'y'), (3, NULL)", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::unique_ptr<Connection> a = OpenNew(dir, "a.sqlite");
    std::unique_ptr<Connection> b = OpenNew(dir, "b.sqlite");
    ASSERT_TRUE(a && b);
    // Without declared types, SQLite keeps every value in the storage class it came in.
    testing::Exec(*a, "CREATE TABLE t (n, s); INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, NULL);");
    testing::Exec(*b, std::string("CREATE TABLE t (n, s); INSERT INTO t VALUES ") + c.rows_b + ";");
    Result<bench::TableDigest> in_a = bench::DigestTable(*a, "t", {});
    Result<bench::TableDigest> in_b = bench::DigestTable(*b, "t", {});
    ASSERT_TRUE(in_a.ok() && in_b.ok()) << c.name;
    EXPECT_EQ(in_a->SameRows(*in_b), c.same) << c.name;
  }
}

TEST(TableDigestTest, LeavesOutTheNumbersHistoryTablesGiveTheirRows) {
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  TempDir dir;
  std::unique_ptr<Connection> a = OpenNew(dir, "a.sqlite");
  std::unique_ptr<Connection> b = OpenNew(dir, "b.sqlite");
  ASSERT_TRUE(a && b);
  testing::Exec(*a, SqliteSchemaScript(*catalogue));
  testing::Exec(*b, SqliteSchemaScript(*catalogue));
  // The same receipt under another id, in the live table and in the history table.
  for (const char* table : {"DYS008", "DYS008ls"}) {
    testing::Exec(*a, std::string("INSERT INTO ") + table + " (id, CGSH, CFPH, NJE) VALUES (7, '01', 'F1', 10.5)");
    testing::Exec(*b, std::string("INSERT INTO ") + table + " (id, CGSH, CFPH, NJE) VALUES (9, '01', 'F1', 10.5)");
  }
  Result<bench::TableComparison> c =
      bench::CompareTables(*a, *b, *catalogue, std::vector<std::string>{"DYS008", "DYS008ls"});
  ASSERT_TRUE(c.ok()) << c.status().message();
  ASSERT_EQ(c->differing_a.size(), 1u);
  EXPECT_EQ(c->differing_a[0].table, "DYS008");  // a live row keeps its id: another id is another row
}

}  // namespace
}  // namespace ys007
