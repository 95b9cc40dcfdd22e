// Many runs of a SELECT read as one statement on SQLite: each run hands over
// exactly what its own Query hands over, whichever way the group went, and a
// run that fails fails as its own Query fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/sqlite/sqlite_connection.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;

// A row as "kind:bytes|kind:bytes...", so that a value of another storage class differs.
std::string Shown(const Row& row) {
  std::string out;
  for (std::size_t c = 0; c < row.size(); ++c) {
    const StoredValue v = row.at(c);
    // The kind goes first as a number, so integer 2024 and text '2024' give different strings. A
    // null matches none of the branches below and shows as its kind and a colon with nothing after
    // it.
    out += (c > 0 ? "|" : "") + std::to_string(static_cast<int>(v.kind())) + ":";
    if (v.kind() == StoredValue::Kind::kInteger) out += std::to_string(v.integer());
    if (v.kind() == StoredValue::Kind::kReal) out += std::to_string(v.real());
    if (v.kind() == StoredValue::Kind::kText || v.kind() == StoredValue::Kind::kBlob) out += v.bytes();
  }
  return out;
}

// Gives each test a database of its own with one filled table, and two ways to run the same list
// of values: through QueryEach and through one Query per run. The tests compare the two results.
class SqliteGroupedReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SqliteOptions options;
    options.create_if_missing = true;
    auto opened = SqliteConnection::Open(dir_.File("reads.sqlite").string(), options);
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    // Rows picked for their edge cases. 'A1' and 'A1  ' are equal once trailing blanks are
    // trimmed, the text '2024' is stored as an integer because y has integer affinity, and x has
    // no type and keeps whatever it is given. The bytes b1 a6 are not valid UTF-8.
    testing::Exec(*db_,
                  "CREATE TABLE t (k CHAR(6), g VARCHAR(2), n DECIMAL(18,2), y INTEGER, x);"
                  "CREATE INDEX t_k ON t (g, k);"
                  "INSERT INTO t VALUES ('A1', '01', 1.5, 2024, 'one'), ('A1  ', '01', 2, '2024', NULL),"
                  " ('B\"\\', '01', NULL, 2023, x'00ff'), ('C', '02', 3, NULL, 'other company'),"
                  " ('\xb1\xa6', '01', 4, 2024, '\xd6\xd0\xce\xc4'), ('D', '01', 5.25, 7, 8);");
  }

  // Every run's rows, as QueryEach hands them over and as Query run by run does.
  struct Runs {
    // One list for each run, empty if the run found nothing. The read count is the number of runs
    // completed, so after a failure it is also the index of the run that failed.
    std::vector<std::vector<std::string>> rows;
    std::size_t read = 0;
    Status status;
  };
  // The first callback supplies the values of the run asked for, the second receives each row with
  // the index of its run. The lists are sized beforehand because rows are stored by that index,
  // and at() throws on an index outside the list.
  Runs ByQueryEach(Statement& statement, const std::vector<std::vector<StoredValue>>& runs) {
    Runs out;
    out.rows.resize(runs.size());
    out.status = statement.QueryEach(
        runs.size(), [&](std::size_t run, std::vector<StoredValue>& values) { values = runs[run]; },
        [&](std::size_t run, SharedRow row) { out.rows.at(run).push_back(Shown(*row)); }, out.read);
    return out;
  }
  Runs ByQuery(Statement& statement, const std::vector<std::vector<StoredValue>>& runs) {
    Runs out;
    out.rows.resize(runs.size());
    // The result's own counter drives the loop: a break skips the increment and leaves it at the
    // failing run, the same meaning it has in ByQueryEach.
    for (; out.read < runs.size(); ++out.read) {
      out.status = statement.Query(runs[out.read], [&](SharedRow row) { out.rows[out.read].push_back(Shown(*row)); });
      if (!out.status.ok()) break;
    }
    return out;
  }
  // How often a grouped form of a statement has run on this connection.
  std::int64_t GroupedRuns() {
    // Spelled so that this statement, in the same list, does not match itself.
    return testing::Scalar(*db_, "SELECT coalesce(sum(run), 0) FROM sqlite_stmt WHERE instr(sql, 'ys007' || '_group.key')");
  }

  // Declared before db_ and so destroyed after it: the connection is gone before the directory
  // that holds its file.
  TempDir dir_;
  std::unique_ptr<SqliteConnection> db_;
};

TEST_F(SqliteGroupedReadsTest, EveryRunHandsOverWhatItsOwnQueryHandsOver) {
  const auto text = [](const char* t) { return StoredValue::Text(t); };
  struct Case {
    const char* name;
    const char* sql;
    std::vector<std::vector<StoredValue>> runs;
    // Whether the runs are expected to go as one statement. The rows must be equal either way, so
    // without this a group that quietly went run by run would still pass.
    bool grouped;
  };
  // In the first case, key A1 finds two rows, 'A1' and 'A1  ', while "none" and the null values
  // find no row, since a comparison with null is not true. In the second, the text "2024" must
  // find the same rows as the integer 2024.
  const std::vector<Case> cases = {
      {"char keys with and without blanks, no row, null, quotes",
       "SELECT t.k, t.n, t.y, t.x FROM t WHERE t.g IN (?, ?) AND rtrim(CAST(t.k AS TEXT), ' ') = ?",
       {{text("01"), text("01 "), text("A1")},
        {text("01"), text("01 "), text("none")},
        {text("01"), StoredValue::Null(), StoredValue::Null()},
        {text("02"), text("02 "), text("C")},
        {text("01"), text("01 "), text("B\"\\")},
        {text("01"), text("01 "), text("D")}},
       true},
      {"integers compared under the column's affinity", "SELECT t.k, t.y FROM t WHERE t.y = ? AND t.g = ?",
       {{StoredValue::Integer(2024), text("01")}, {text("2024"), text("01")}, {StoredValue::Integer(7), text("01")}},
       true},
      {"a text JSON would not carry as it is goes run by run", "SELECT t.k, t.x FROM t WHERE t.k = ?",
       {{text("\xb1\xa6")}, {text("D")}},
       false},
      {"a SELECT of another shape goes run by run", "SELECT t.k FROM t WHERE t.g = ? ORDER BY t.n DESC",
       {{text("01")}, {text("02")}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto statement = db_->Prepare(c.sql);
    ASSERT_TRUE(statement.ok()) << statement.status().message();
    // The count covers the whole connection, earlier cases included, so only its growth across the
    // call tells anything.
    const std::int64_t grouped_before = GroupedRuns();
    const Runs each = ByQueryEach(**statement, c.runs);
    ASSERT_TRUE(each.status.ok()) << each.status.message();
    EXPECT_EQ(each.read, c.runs.size());
    EXPECT_EQ(GroupedRuns() > grouped_before, c.grouped);
    const Runs alone = ByQuery(**statement, c.runs);
    ASSERT_TRUE(alone.status.ok()) << alone.status.message();
    // Vectors compare element by element, so the order of the rows within a run must agree too,
    // not just which rows were found.
    EXPECT_EQ(each.rows, alone.rows);
  }
}

TEST_F(SqliteGroupedReadsTest, ARunThatFailsFailsAsItsOwnQueryDoes) {
  // abs() of the smallest integer overflows: the third run's value fails it.
  auto statement = db_->Prepare("SELECT t.k FROM t WHERE t.g = ? AND abs(?) > 0");
  ASSERT_TRUE(statement.ok()) << statement.status().message();
  const std::vector<std::vector<StoredValue>> runs = {
      {StoredValue::Text("01"), StoredValue::Integer(1)},
      {StoredValue::Text("02"), StoredValue::Integer(2)},
      {StoredValue::Text("01"), StoredValue::Integer(INT64_MIN)},
      {StoredValue::Text("01"), StoredValue::Integer(4)}};
  const Runs each = ByQueryEach(**statement, runs);
  const Runs alone = ByQuery(**statement, runs);
  EXPECT_THAT(each.status.message(), HasSubstr("integer overflow"));
  EXPECT_EQ(each.status.message(), alone.status.message());
  // Runs 0 and 1 completed and run 2 failed. Run 3 has good values but must not be reached: its
  // list stays empty, like that of run 2, while the first two hold five rows and one.
  EXPECT_EQ(each.read, 2u);
  EXPECT_EQ(each.rows, alone.rows) << "the runs before the failing one, and nothing of it or after it";
}

}  // namespace
}  // namespace ys007
