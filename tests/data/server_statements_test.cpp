// The savepoint of a move in the database (server_statements.h), on each engine.

#include "platform/data/server_statements.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
    ASSERT_TRUE(db_->ExecuteScript("CREATE TABLE t(k TEXT PRIMARY KEY, v INTEGER); INSERT INTO t VALUES ('a', 1);")
                    .ok());
  }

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

}  // namespace
}  // namespace ys007
