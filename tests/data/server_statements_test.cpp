// The statements of a move in the database, beside the row sets: the
// savepoint it runs under (server_statements.h) and whether the database
// itself keeps a key unique (set_move.h), on each engine.

#include "platform/data/server_statements.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/set_move.h"

#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Engine;
using testing::TestDatabase;

class ServerStatementsTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    auto created = TestDatabase::Create(GetParam());
    ASSERT_TRUE(created.ok()) << created.status().message();
    database_ = std::move(created).value();
    auto opened = database_->Connect();
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    ASSERT_TRUE(db_->ExecuteScript("CREATE TABLE t(k TEXT PRIMARY KEY, v INTEGER); INSERT INTO t VALUES ('a', 1); "
                                   "CREATE TABLE alias(id INTEGER PRIMARY KEY, v INTEGER, w TEXT); "
                                   "CREATE TABLE pair(a INTEGER, b INTEGER, v INTEGER, PRIMARY KEY (a, b)); "
                                   "CREATE TABLE plain(a INTEGER, v INTEGER);")
                    .ok());
  }

  std::string address() const { return GetParam() == Engine::kSqlite ? "rowid" : "ctid"; }

  std::unique_ptr<TestDatabase> database_;  // first: outlives the connection to it
  std::unique_ptr<Connection> db_;
};

INSTANTIATE_TEST_SUITE_P(Engines, ServerStatementsTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

// Regression: on a connection kept open from run to run, the undo made in an
// earlier transaction had to be made again in a transaction that the failed
// statement had aborted, which PostgreSQL refuses: the second failed move
// could not be undone and failed its step instead of leaving the rows to
// the row path.
TEST_P(ServerStatementsTest, AFailedMoveIsUndoneInEveryTransactionOfTheConnection) {
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("transaction " + std::to_string(run));
    Transaction sqlca(*db_);
    ASSERT_TRUE(sqlca.EnsureBegun().ok());
    Result<MoveOutcome> outcome = UnderSavepoint(sqlca, [&sqlca]() -> Result<MoveOutcome> {
      if (Status s = RunDirect(sqlca, "INSERT INTO t(k, v) VALUES ('b', 2)"); !s.ok()) return s;
      // The key is taken: the statement fails, and PostgreSQL aborts the transaction.
      if (Status s = RunDirect(sqlca, "INSERT INTO t(k, v) VALUES ('a', 2)"); !s.ok()) return s;
      return MoveOutcome::kStands;
    });
    ASSERT_TRUE(outcome.ok()) << outcome.status().message();
    EXPECT_EQ(*outcome, MoveOutcome::kUndone);
    Result<std::vector<std::int64_t>> rows = IntegersOf(sqlca, "SELECT count(*) FROM t");
    ASSERT_TRUE(rows.ok()) << "the transaction cannot go on: " << rows.status().message();
    EXPECT_EQ(*rows, std::vector<std::int64_t>{1}) << "the move's first row stayed";
    EXPECT_TRUE(sqlca.Rollback().ok());
  }
}

// Regression: on SQLite a column declared INTEGER PRIMARY KEY (the rowid
// itself, listed by no index) was not seen as unique, and every move on
// such a key first grouped the company's rows to look for shared values.
TEST_P(ServerStatementsTest, AKeyHoldingAUniqueColumnOrKeyIsUnique) {
  struct Case {
    const char* table;
    std::vector<std::string> key;
    bool unique;
  } const cases[] = {
      {"alias", {"ID"}, true},       {"alias", {"v", "id"}, true}, {"alias", {"v"}, false},
      {"alias", {"v", "w"}, false},  {"pair", {"a", "b"}, true},   {"pair", {"b", "v", "a"}, true},
      {"pair", {"a"}, false},        {"pair", {"b", "v"}, false},  {"plain", {"a"}, false},
  };
  Transaction sqlca(*db_);
  ASSERT_TRUE(sqlca.EnsureBegun().ok());
  for (const Case& c : cases) {
    std::string key;
    for (const std::string& k : c.key) key += k + " ";
    SCOPED_TRACE(std::string(c.table) + " on " + key);
    Result<bool> unique = UniqueOn(sqlca, address(), c.table, c.key);
    ASSERT_TRUE(unique.ok()) << unique.status().message();
    EXPECT_EQ(*unique, c.unique);
  }
  EXPECT_TRUE(sqlca.Rollback().ok());
}

}  // namespace
}  // namespace ys007
