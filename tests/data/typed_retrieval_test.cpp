// Retrieval compares by the type the definition gives a column, whatever type
// the database stores or declares: tables made by another tool may declare
// their own types or, on SQLite, none at all. Each test runs on each engine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/data/row_set.h"
#include "platform/data/row_set_definition_parser.h"
#include "platform/data/statement_builder.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using testing::Engine;
using testing::TestDatabase;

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

// How another tool declared the columns C, L and D of T.
struct Declared {
  std::string c, l, d;
  bool holds_any_text;  // also the values of row 7, which read as none of their types
};

class TypedRetrievalTest : public ::testing::TestWithParam<Engine> {
 protected:
  Engine engine() const { return GetParam(); }

  // The declarations of each engine. SQLite stores any value in any column;
  // PostgreSQL holds only what a column's type does: the definition's own
  // types, fixed-length text beside a decimal flag, or text throughout.
  // Regression: on PostgreSQL a text flag of 'x' failed the whole read, which
  // cast it to a number, and 'A1' in char(4) was read padded and differed
  // from the 'A1' the database had found equal.
  std::vector<Declared> Declarations() const {
    if (engine() == Engine::kSqlite) {
      std::vector<Declared> all;
      for (const char* type : {"", "TEXT", "INTEGER", "NUMERIC", "REAL"}) all.push_back({type, type, type, true});
      return all;
    }
    return {{"VARCHAR(4)", "DOUBLE PRECISION", "TIMESTAMP(6)", false},
            {"CHAR(4)", "NUMERIC(1)", "TIMESTAMP(0)", false},
            {"TEXT", "TEXT", "TEXT", true}};
  }

  // A fresh database with T declared as `declared`, holding the rows of kRows it can.
  std::unique_ptr<TestDatabase> Filled(const Declared& declared) {
    auto created = TestDatabase::Create(engine());
    EXPECT_TRUE(created.ok()) << created.status().message();
    if (!created.ok()) return nullptr;
    auto opened = (*created)->Connect();
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    if (!opened.ok()) return nullptr;
    std::string sql = "CREATE TABLE T (K INTEGER, C " + declared.c + ", L " + declared.l + ", D " + declared.d + ");";
    for (const Stored& r : kRows) {
      if (r.k == 7 && !declared.holds_any_text) continue;
      sql += "INSERT INTO T VALUES (" + std::to_string(r.k) + ", " + r.c + ", " + r.l + ", " + r.d + ");";
    }
    testing::Exec(**opened, sql);
    return std::move(created).value();
  }

  // The keys of the rows that `definition`, read with `arguments`, returns from T.
  std::vector<int> Keys(const TestDatabase& database, const RowSetDefinition& definition,
                        std::vector<Value> arguments) {
    auto opened = database.Connect();
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    if (!opened.ok()) return {};
    Connection& db = **opened;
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

INSTANTIATE_TEST_SUITE_P(Engines, TypedRetrievalTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

TEST_P(TypedRetrievalTest, EachConditionFollowsTheColumnsTypeWhateverTheDeclaredType) {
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
  for (const Declared& declared : Declarations()) {
    const std::string named = declared.c + ", " + declared.l + ", " + declared.d;
    std::unique_ptr<TestDatabase> database = Filled(declared);
    ASSERT_NE(database, nullptr) << named;
    for (const Case& c : cases) {
      const bool with_argument = c.condition.find(':') != std::string::npos;
      std::vector<Value> arguments;
      if (with_argument) arguments.push_back(c.argument ? Value::Text(*c.argument) : Value::Null(ValueKind::kText));
      std::vector<int> expected = c.keys;
      if (!declared.holds_any_text) std::erase(expected, 7);
      // A REAL column turns the numeric texts of C into reals, so its years
      // are no longer the texts '2024' and '2023'.
      if (declared.c == "REAL" && c.condition.starts_with("T.C")) {
        if (c.condition == "T.C = :a" && *c.argument == "2024") expected = {};
        if (c.condition == "T.C <> :a" && c.argument) expected = {1, 2, 3, 5, 6, 7};
      }
      EXPECT_EQ(Keys(*database, Filtered(c.condition, with_argument), arguments), expected)
          << c.name << ", columns declared '" << named << "'";
    }
  }
}

// A dependant's key after the company, as the invoices' receipts and lines
// are read: on a column that holds only texts the database is asked for a
// range, which takes in texts that are not equal too ('A1' followed by a
// control character sorts between 'A1' and 'A1 '); the read still returns
// exactly the rows equal trailing blanks aside, under every declaration.
TEST_P(TypedRetrievalTest, AKeyAfterTheCompanyFindsItsRowsPaddedOrNotWhateverTheDeclaredType) {
  const RowSetDefinition definition = Parse(
      "definition d_t\ntable T\nargument g string\nargument c string\n"
      "filter T.G = :g\nfilter T.C = :c\nupdate T\n"
      "column k T.K integer key\ncolumn g T.G char(2)\ncolumn c T.C char(4)\n");
  const std::vector<std::string> declarations = engine() == Engine::kSqlite
                                                    ? std::vector<std::string>{"", "TEXT", "CHAR(4)", "INTEGER"}
                                                    : std::vector<std::string>{"CHAR(4)", "VARCHAR(4)", "TEXT"};
  const std::string control = engine() == Engine::kSqlite ? "char(1)" : "chr(1)";
  for (const std::string& declared : declarations) {
    auto created = TestDatabase::Create(engine());
    ASSERT_TRUE(created.ok()) << created.status().message();
    auto opened = (*created)->Connect();
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    testing::Exec(**opened, "CREATE TABLE T (K INTEGER, G CHAR(2), C " + declared + ");"
                            "CREATE INDEX T_G_C ON T (G, C);"
                            "INSERT INTO T VALUES (1, '01', 'A1'), (2, '01', 'A1  '), (3, '01', 'A1' || " + control +
                            "), (4, '01', 'A1 x'), (5, '02', 'A1'), (6, '01', 'A'), (7, '01', '2024');");
    if (engine() == Engine::kSqlite) testing::Exec(**opened, "INSERT INTO T VALUES (8, '01', 2024)");
    Transaction tx(**opened);
    RowSet rows(definition);
    rows.SetTransObject(tx);
    for (const auto& [key, expected] : std::vector<std::pair<std::string, std::vector<int>>>{
             {"A1", {1, 2}}, {"A1 ", {1, 2}}, {"2024", engine() == Engine::kSqlite ? std::vector<int>{7, 8}
                                                                                   : std::vector<int>{7}}}) {
      const std::vector<Value> arguments = {Value::Text("01"), Value::Text(key)};
      ASSERT_TRUE(rows.Retrieve(arguments).ok()) << declared;
      std::vector<int> keys;
      for (std::int64_t r = 1; r <= rows.RowCount(); ++r) keys.push_back(static_cast<int>(rows.GetItem(r, "k").integer()));
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(keys, expected) << "'" << key << "', C declared '" << declared << "'";
    }
    tx.Rollback().IgnoreError();
  }
}

// The dependant reads go one invoice, claim or note at a time; without the
// index each of them would scan the whole table.
TEST_P(TypedRetrievalTest, DependantReadsUseTheSchemasIndexes) {
  struct Plan {
    const char* explain;
    std::size_t detail;  // the column of the plan's rows that describes each step
    const char* uses;    // what a step that reads through an index says
    const char* scans;   // what a step that reads every row says
  };
  // SQLite's plan rows are (id, parent, notused, detail). PostgreSQL plans an
  // empty table as it likes, so reading every row is made dear: it is chosen
  // only where no index serves.
  const Plan plan = engine() == Engine::kSqlite ? Plan{"EXPLAIN QUERY PLAN ", 3, "USING INDEX", "SCAN"}
                                                : Plan{"EXPLAIN ", 0, "Index Scan", "Seq Scan"};
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  auto created = TestDatabase::Create(engine());
  ASSERT_TRUE(created.ok()) << created.status().message();
  auto opened = (*created)->Connect();
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  testing::Exec(**opened, SchemaScript(*catalogue, testing::DialectOf(engine())));
  if (engine() == Engine::kPostgresql) testing::Exec(**opened, "SET enable_seqscan = off");
  for (const char* name : {"d_ys007_dys008", "d_ys007_dys014", "d_ys007_dys016", "d_ys007_dys021"}) {
    // As each engine's connection has it written (Connection::ComparesAsDeclared).
    const std::string sql = BuildSelect(*catalogue->Find(name), (*opened)->ComparesAsDeclared()).sql;
    auto detail = (*opened)->Prepare(plan.explain + sql);
    ASSERT_TRUE(detail.ok()) << detail.status().message();
    std::string text;
    // Digits, which every argument's form takes.
    const std::vector<StoredValue> arguments(static_cast<std::size_t>((*detail)->parameter_count()),
                                             StoredValue::Text("1"));
    Status read = (*detail)->Query(arguments,
                                   [&](SharedRow row) { text += std::string(row->at(plan.detail).bytes()) + "\n"; });
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_THAT(text, HasSubstr(plan.uses)) << name << ":\n" << text;
    EXPECT_THAT(text, ::testing::Not(HasSubstr(plan.scans))) << name << ":\n" << text;
  }
}

}  // namespace
}  // namespace ys007
