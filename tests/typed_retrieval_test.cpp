// Retrieval compares by the type the definition gives a column, whatever type
// the database stores or declares: tables made by another tool may declare
// their own types or none at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/row_set.h"
#include "platform/row_set_definition_parser.h"
#include "platform/sqlite/sqlite_connection.h"
#include "platform/statement_builder.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;

RowSetDefinition Parse(const std::string& text) {
  Result<RowSetDefinition> d = ParseRowSetDefinition(text, "test");
  EXPECT_TRUE(d.ok()) << d.status().message();
  return d.ok() ? *d : RowSetDefinition{};
}

// A table T of cases keyed by K, read through a definition whose one filter
// condition is `condition`; the typed columns are a char, a flag and a datetime.
RowSetDefinition Filtered(const std::string& condition, bool with_argument) {
  return Parse("definition d_t\ntable T\n" + std::string(with_argument ? "argument a string\n" : "") +
               "filter " + condition +
               "\nupdate T\n"
               "column k T.K integer key\n"
               "column c T.C char(4)\n"
               "column l T.L float\n"
               "column d T.D datetime\n");
}

struct Stored {
  int k;
  const char* c;  // SQL literals as another tool would write them
  const char* l;
  const char* d;
};

// Each row says in a comment which conditions below it should satisfy.
const Stored kRows[] = {
    {1, "'2024'", "1", "'2024-03-01 10:00:00'"},            // c = '2024'; l = 1; d = the argument
    {2, "2024", "'1'", "'2024-03-01T10:00:00'"},            // c = '2024' stored as an integer; flag as text; T form
    {3, "'2023'", "'1.0'", "'2024-03-01 10:00:00.000000'"},  // another year; flag as decimal text; fractions
    {4, "NULL", "1.0", "'2024-03-01 10:00:01'"},            // null year; flag as a real; a second later
    {5, "'A1'", "0", "NULL"},                               // text that no affinity converts; flag off; no date
    {6, "'2024'", "NULL", "'2024-03-01'"},                  // no flag; midnight, not ten o'clock
    {7, "'2024'", "'x'", "'not a date'"},                   // values that do not read as their types
};

class TypedRetrievalTest : public ::testing::Test {
 protected:
  // The keys of the rows that `definition`, read with `arguments`, returns
  // from a table whose columns C, L and D are declared as `declared`.
  std::vector<int> Keys(const std::string& declared, const RowSetDefinition& definition,
                        std::vector<Value> arguments) {
    TempDir dir;
    auto opened = SqliteConnection::Open(dir.File("t.sqlite").string(), {.create_if_missing = true});
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    if (!opened.ok()) return {};
    Connection& db = **opened;
    testing::Exec(db, "CREATE TABLE T (K INTEGER, C " + declared + ", L " + declared + ", D " + declared + ")");
    for (const Stored& r : kRows) {
      testing::Exec(db, "INSERT INTO T VALUES (" + std::to_string(r.k) + ", " + r.c + ", " + r.l + ", " + r.d + ")");
    }
    Transaction tx(db);
    RowSet rows(definition);
    rows.SetTransObject(tx);
    EXPECT_TRUE(rows.Retrieve(arguments).ok());
    std::vector<int> keys;
    for (std::int64_t r = 1; r <= rows.RowCount(); ++r) keys.push_back(rows.GetItem(r, "k").integer());
    std::sort(keys.begin(), keys.end());
    tx.Rollback().IgnoreError();
    return keys;
  }
};

TEST_F(TypedRetrievalTest, EachConditionFollowsTheColumnsTypeWhateverTheDeclaredType) {
  struct Case {
    const char* name;
    std::string condition;
    std::optional<std::string> argument;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"char equal: text and integer alike", "T.C = :a", "2024", {1, 2, 6, 7}},
      {"char unequal: other years, never a null", "T.C <> :a", "2024", {3, 5}},
      {"char equal: text no affinity converts", "T.C = :a", "A1", {5}},
      {"char unequal to a null argument: nothing", "T.C <> :a", std::nullopt, {}},
      {"flag equal to 1: integer, text, decimal text, real", "T.L = 1", std::nullopt, {1, 2, 3, 4}},
      {"datetime equal: any stored form of the same moment", "T.D = :a", "2024-03-01 10:00:00", {1, 2, 3}},
  };
  for (const char* declared : {"", "TEXT", "INTEGER", "NUMERIC", "REAL"}) {
    for (const Case& c : cases) {
      const bool with_argument = c.condition.find(':') != std::string::npos;
      std::vector<Value> arguments;
      if (with_argument) arguments.push_back(c.argument ? Value::Text(*c.argument) : Value::Null(ValueKind::kText));
      std::vector<int> expected = c.keys;
      // A REAL column turns the numeric texts of C into reals, so its years
      // are no longer the texts '2024' and '2023'.
      if (std::string(declared) == "REAL" && c.condition.starts_with("T.C")) {
        if (c.condition == "T.C = :a" && *c.argument == "2024") expected = {};
        if (c.condition == "T.C <> :a" && c.argument) expected = {1, 2, 3, 5, 6, 7};
      }
      EXPECT_EQ(Keys(declared, Filtered(c.condition, with_argument), arguments), expected)
          << c.name << ", columns declared '" << declared << "'";
    }
  }
}

// The dependant reads go one invoice, claim or note at a time; without the
// index each of them would scan the whole table.
TEST_F(TypedRetrievalTest, DependantReadsUseTheSchemasIndexes) {
  Result<Catalogue> catalogue = Catalogue::LoadBuiltIn();
  ASSERT_TRUE(catalogue.ok()) << catalogue.status().message();
  TempDir dir;
  auto opened = SqliteConnection::Open(dir.File("plan.sqlite").string(), {.create_if_missing = true});
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  testing::Exec(**opened, SqliteSchemaScript(*catalogue));
  for (const char* name : {"d_ys007_dys008", "d_ys007_dys014", "d_ys007_dys016", "d_ys007_dys021"}) {
    const std::string sql = BuildSelect(*catalogue->Find(name)).sql;
    // The plan's rows are (id, parent, notused, detail).
    auto detail = (*opened)->Prepare("EXPLAIN QUERY PLAN " + sql);
    ASSERT_TRUE(detail.ok()) << detail.status().message();
    std::string text;
    const std::vector<StoredValue> unbound(static_cast<std::size_t>((*detail)->parameter_count()), StoredValue::Null());
    Status read = (*detail)->Query(unbound, [&text](SharedRow row) { text += std::string(row->at(3).bytes()) + "\n"; });
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_THAT(text, HasSubstr("USING INDEX")) << name << ":\n" << text;
    EXPECT_THAT(text, ::testing::Not(HasSubstr("SCAN"))) << name << ":\n" << text;
  }
}

}  // namespace
}  // namespace ys007
