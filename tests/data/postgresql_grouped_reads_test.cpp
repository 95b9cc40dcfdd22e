// QueryEach on PostgreSQL, whose runs of a SELECT go to the server as one
// statement per group: what it hands over is what each run's own Query
// hands over, row for row, value for value and kind for kind, in the same
// order and with the same run numbers; and a run that fails is reported as
// its own Query reports it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/data/database.h"
#include "platform/data/postgresql/numbered_placeholders.h"
#include "platform/data/postgresql/postgresql_connection.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Engine;
using testing::Exec;
using testing::Scalar;
using testing::TestDatabase;

// A handed-over row as its run and every value with its kind, exactly.
std::string Rendered(std::size_t run, const SharedRow& row) {
  std::ostringstream out;
  out.precision(17);
  out << "run " << run;
  for (std::size_t c = 0; c < row->size(); ++c) {
    const StoredValue v = row->at(c);
    switch (v.kind()) {
      case StoredValue::Kind::kNull: out << " | null"; break;
      case StoredValue::Kind::kInteger: out << " | integer " << v.integer(); break;
      case StoredValue::Kind::kReal: out << " | real " << v.real(); break;
      case StoredValue::Kind::kText: out << " | text [" << v.bytes() << "]"; break;
      case StoredValue::Kind::kBlob: out << " | blob [" << v.bytes() << "]"; break;
    }
  }
  return out.str();
}

// In a database whose text is bytes (SQL_ASCII), as a GBK one's is: its
// second bytes may be a backslash, which an array's text must escape.
class GroupedReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = TestDatabase::Create(Engine::kPostgresql, "SQL_ASCII");
    ASSERT_TRUE(created.ok()) << created.status().message();
    database_ = std::move(created).value();
    auto opened = database_->Connect();
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    Exec(*db_,
         "CREATE TABLE lines (k char(6), n integer, amount numeric(18,2), rate double precision, note varchar(20), "
         "flag boolean, data bytea);"
         "CREATE INDEX lines_k ON lines (k);"
         "INSERT INTO lines VALUES "
         "('A1', 3, 10.50, 0.1, 'three', true, '\\x00ff'), ('A1', 1, -0.01, NULL, NULL, false, NULL), "
         "('A1', 2, 7.00, 1e300, '\xb1\x5c\"x', NULL, '\\x'), ('B2 ', 9, 0.00, -2.5, 'a \\ b', true, NULL), "
         "(NULL, 4, 1.00, 0, 'no key', false, NULL), ('C3', 5, 99999999.99, 3, '\x81\x5c\x81\x40', true, NULL)");
  }

  // The runs' rows as each run's own Query hands them over, one after another.
  std::vector<std::string> RunByRun(Statement& read, const std::vector<std::vector<StoredValue>>& runs) {
    std::vector<std::string> rows;
    for (std::size_t run = 0; run < runs.size(); ++run) {
      const Status s = read.Query(runs[run], [&](SharedRow row) { rows.push_back(Rendered(run, row)); });
      EXPECT_TRUE(s.ok()) << "run " << run << ": " << s.message();
    }
    return rows;
  }

  // How many times the server ran the statements of this session that `condition` picks.
  std::int64_t Executions(const std::string& condition) {
    return Scalar(*db_, "SELECT CAST(coalesce(sum(generic_plans + custom_plans), 0) AS bigint) FROM pg_prepared_statements WHERE " +
                            condition);
  }
  // The condition that picks the server's statement of `sql`.
  static std::string TextIs(const std::string& sql) {
    std::string quoted = "'";
    for (char c : NumberPlaceholders(sql).sql) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return "statement = " + quoted + "'";
  }
  static constexpr const char* kGrouped = "starts_with(statement, 'SELECT ys007_group.run')";

  std::unique_ptr<TestDatabase> database_;  // first: outlives the connection to it
  std::unique_ptr<Connection> db_;
};

TEST_F(GroupedReadsTest, EveryRunHandsOverWhatItsOwnQueryHandsOver) {
  using V = StoredValue;
  const std::string gbk = "\xb1\x5c\"x";  // a second byte that is a backslash, then a double quote
  const std::string two_bytes("\x00\xff", 2);  // outlives the values that borrow its bytes
  struct Case {
    const char* name;
    const char* sql;
    std::vector<std::vector<StoredValue>> runs;
    bool grouped;  // made as one statement per group, not run by run
  };
  const Case cases[] = {
      {"char keys with and without their blanks, a run with no rows, several rows in an ORDER BY",
       "SELECT k, n, amount, rate, note, flag, data, ctid FROM lines WHERE k = ? ORDER BY n DESC",
       {{V::Text("A1")}, {V::Text("A1    ")}, {V::Text("none")}, {V::Text("B2")}, {V::Text("")}, {V::Text("A1 ")}},
       true},
      {"a null stays null; numbers as text, integer and real",
       "SELECT n, amount FROM lines WHERE k = coalesce(?, 'B2') AND amount >= ? AND n <> ? ORDER BY n",
       {{V::Null(), V::Text("0.00"), V::Integer(0)},
        {V::Text("A1"), V::Real(0.5), V::Integer(2)},
        {V::Text("A1"), V::Text("-0.01"), V::Integer(7)},
        {V::Text("NULL"), V::Integer(0), V::Integer(0)}},
       true},
      {"bytes of another encoding, quotes and backslashes; '?' in a constant and a closing comment",
       "SELECT note, '?' AS asked, k FROM lines WHERE note = ? OR note LIKE ? -- which note?",
       {{V::Text(gbk), V::Text("none")}, {V::Text("a \\ b"), V::Text("\x81%")}, {V::Text("\"x"), V::Text("%\"x")}},
       true},
      {"no order asked for: the rows in the order the SELECT alone gives",
       "SELECT n, note FROM lines WHERE k IN (?, ?)",
       {{V::Text("A1"), V::Text("C3")}, {V::Text("B2"), V::Null()}, {V::Text("C3"), V::Text("A1")}},
       true},
      {"a limit of the run's own",
       "SELECT n FROM lines WHERE k = ? ORDER BY n LIMIT ?",
       {{V::Text("A1"), V::Integer(2)}, {V::Text("A1"), V::Integer(1)}, {V::Text("B2"), V::Integer(5)}},
       true},
      {"an array as one value, which an array of the runs' values would flatten: run by run",
       "SELECT n FROM lines WHERE n = ANY(CAST(? AS integer[])) ORDER BY n",
       {{V::Text("{1,3}")}, {V::Text("{}")}, {V::Text("{9,NULL,2}")}},
       false},
      {"a blob, which an array's text cannot carry: run by run",
       "SELECT n FROM lines WHERE data = ?",
       {{V::Blob(two_bytes)}, {V::Blob("")}, {V::Blob("x")}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_->Begin().ok());
    auto read = db_->Prepare(c.sql);
    ASSERT_TRUE(read.ok()) << read.status().message();
    const std::vector<std::string> expected = RunByRun(**read, c.runs);
    EXPECT_FALSE(expected.empty());

    const std::string own = TextIs(c.sql);
    const std::int64_t own_before = Executions(own), grouped_before = Executions(kGrouped);
    std::vector<std::string> handed;
    std::size_t read_runs = 0;
    const Status s = (*read)->QueryEach(
        c.runs.size(), [&](std::size_t run, std::vector<StoredValue>& values) { values = c.runs[run]; },
        [&](std::size_t run, SharedRow row) { handed.push_back(Rendered(run, row)); }, read_runs);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(read_runs, c.runs.size());
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(Executions(own) - own_before, c.grouped ? 0 : static_cast<std::int64_t>(c.runs.size()));
    EXPECT_EQ(Executions(kGrouped) - grouped_before, c.grouped ? 1 : 0);
    EXPECT_TRUE(db_->InTransaction());
    ASSERT_TRUE(db_->Rollback().ok());
  }
}

// libpq keeps the single-row mode of a Query on for the first query of the
// pipeline that follows: outside a transaction the grouped statement comes
// first, and a statement that goes run by run has its first run first.
TEST_F(GroupedReadsTest, AQueryJustBeforeLeavesTheRunsAnswersWhole) {
  using V = StoredValue;
  const std::vector<std::vector<StoredValue>> keys = {{V::Text("A1")}, {V::Text("C3")}};
  const std::vector<std::vector<StoredValue>> lists = {{V::Text("{1,3}")}, {V::Text("{2}")}};
  const char* grouped_sql = "SELECT n, note FROM lines WHERE k = ? ORDER BY n";
  const char* run_by_run_sql = "SELECT n, note FROM lines WHERE n = ANY(CAST(? AS integer[])) ORDER BY n";
  for (const auto& [sql, runs, grouped] : {std::tuple(grouped_sql, keys, 1), std::tuple(run_by_run_sql, lists, 0)}) {
    SCOPED_TRACE(sql);
    auto read = db_->Prepare(sql);
    ASSERT_TRUE(read.ok()) << read.status().message();
    const std::vector<std::string> expected = RunByRun(**read, runs);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> handed;
    std::size_t read_runs = 0;
    for (int twice = 0; twice < 2; ++twice) {  // the second time with every statement made
      const std::int64_t grouped_before = Executions(kGrouped);
      handed.clear();
      const Status s = (*read)->QueryEach(
          runs.size(), [&](std::size_t run, std::vector<StoredValue>& values) { values = runs[run]; },
          [&](std::size_t run, SharedRow row) { handed.push_back(Rendered(run, row)); }, read_runs);
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(handed, expected);
      EXPECT_EQ(Executions(kGrouped) - grouped_before, grouped);
    }
  }
}

// Across groups, and a run whose value the server refuses (a cast that
// fails) in the second: the runs before it are handed over, it is the run
// reported, with its own Query's failure, and the transaction is aborted as
// that Query leaves it. Outside a transaction, with no savepoint to undo
// the group, the same.
TEST_F(GroupedReadsTest, ARunThatFailsIsReportedAsItsOwnQueryReportsIt) {
  const std::size_t runs = PostgresqlConnection::kRunsPerGroupedRead + 300;
  const std::size_t failing = PostgresqlConnection::kRunsPerGroupedRead + 7;
  const char* sql = "SELECT k, n FROM lines WHERE n = CAST(? AS integer) ORDER BY k";
  // Values borrow their bytes: the digits stay here for as long as they are bound.
  const std::vector<std::string> digits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  const auto value_of = [&](std::size_t run) {
    return run == failing ? StoredValue::Text("x") : StoredValue::Text(digits[run % 10]);
  };
  for (const bool in_transaction : {true, false}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "outside one");
    if (in_transaction) {
      ASSERT_TRUE(db_->Begin().ok());
    }
    auto read = db_->Prepare(sql);
    ASSERT_TRUE(read.ok()) << read.status().message();
    std::vector<std::string> expected;
    for (std::size_t run = 0; run < failing; ++run) {
      const StoredValue values[] = {value_of(run)};
      ASSERT_TRUE((*read)->Query(values, [&](SharedRow row) { expected.push_back(Rendered(run, row)); }).ok());
    }
    const StoredValue refused[] = {value_of(failing)};
    const Status alone = (*read)->Query(refused, [](SharedRow) {});
    ASSERT_FALSE(alone.ok());
    EXPECT_THAT(alone.message(), ::testing::HasSubstr("invalid input syntax for type integer"));
    ASSERT_TRUE(db_->Rollback().ok());

    if (in_transaction) {
      ASSERT_TRUE(db_->Begin().ok());
    }
    read = db_->Prepare(sql);
    ASSERT_TRUE(read.ok()) << read.status().message();
    std::vector<std::string> handed;
    std::size_t read_runs = 0;
    const Status s = (*read)->QueryEach(
        runs, [&](std::size_t run, std::vector<StoredValue>& values) { values.push_back(value_of(run)); },
        [&](std::size_t run, SharedRow row) { handed.push_back(Rendered(run, row)); }, read_runs);
    EXPECT_EQ(s.message(), alone.message());
    EXPECT_EQ(read_runs, failing);
    EXPECT_EQ(handed, expected);
    EXPECT_FALSE(db_->InTransaction());
    if (in_transaction) {
      EXPECT_THAT((*read)->Query(refused, [](SharedRow) {}).message(),
                  ::testing::HasSubstr("current transaction is aborted"));
    }
    ASSERT_TRUE(db_->Rollback().ok());
  }
}

}  // namespace
}  // namespace ys007
