#include "platform/data/transaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/faulty_connection.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::Engine;
using testing::TestDatabase;

// Short, so that a statement meeting another connection's lock fails soon
// instead of waiting; nothing here measures it.
constexpr int kBusyTimeoutMs = 200;

std::unique_ptr<Connection> ConnectOrDie(const TestDatabase& database) {
  auto opened = database.Connect(kBusyTimeoutMs);
  if (!opened.ok()) {
    ADD_FAILURE() << "cannot open " << database.url() << ": " << opened.status().message();
    std::abort();  // nothing can run without the database
  }
  return std::move(opened).value();
}

// The keys of t as `connection` sees them, in key order.
std::vector<std::string> Keys(Connection& connection) {
  std::vector<std::string> keys;
  auto statement = connection.Prepare("SELECT k FROM t ORDER BY k");
  if (!statement.ok()) {
    ADD_FAILURE() << statement.status().message();
    return keys;
  }
  const Status read = (*statement)->Query({}, [&keys](SharedRow row) { keys.emplace_back(row->at(0).bytes()); });
  EXPECT_TRUE(read.ok()) << read.message();
  return keys;
}

// Inserts key `k` through the transaction, as a row set's save does.
Status Insert(Transaction& tx, const std::string& k) {
  auto statement = tx.Prepare("INSERT INTO t(k, v) VALUES (?, 1)");
  if (!statement.ok()) return statement.status();
  const StoredValue values[] = {StoredValue::Text(k)};
  auto inserted = tx.Execute(**statement, values);
  return inserted.ok() ? Status::Ok() : inserted.status();
}

// A table t of two rows in a fresh database, a connection to it for the
// transaction, and another program's connection that sees only what was
// committed.
class TransactionTestBase : public ::testing::Test {
 protected:
  void Open(Engine engine) {
    engine_ = engine;
    auto created = TestDatabase::Create(engine);
    ASSERT_TRUE(created.ok()) << created.status().message();
    database_ = std::move(created).value();
    db_ = ConnectOrDie(*database_);
    other_ = ConnectOrDie(*database_);
    ASSERT_TRUE(db_->ExecuteScript("CREATE TABLE t(k TEXT PRIMARY KEY, v INTEGER);"
                                   "INSERT INTO t VALUES ('a', 10), ('b', NULL);")
                    .ok());
    if (engine == Engine::kSqlite) {
      ASSERT_TRUE(db_->ExecuteScript("CREATE TRIGGER refuse BEFORE INSERT ON t WHEN NEW.k = 'refused' "
                                     "BEGIN SELECT RAISE(ROLLBACK, 'refused by trigger'); END;")
                      .ok());
    }
  }

  Engine engine_ = Engine::kSqlite;
  std::unique_ptr<TestDatabase> database_;  // first: outlives the connections to it
  std::unique_ptr<Connection> db_;
  std::unique_ptr<Connection> other_;
};

class TransactionTest : public TransactionTestBase, public ::testing::WithParamInterface<Engine> {
 protected:
  void SetUp() override { Open(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Engines, TransactionTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

// What SQLite alone does: its locks and its rollback from inside a trigger.
class SqliteTransactionTest : public TransactionTestBase {
 protected:
  void SetUp() override { Open(Engine::kSqlite); }
};

TEST_P(TransactionTest, SelectIntoTellsRowNoRowAndErrorInSqlcode) {
  Transaction tx(*db_);
  struct Case {
    const char* name;
    const char* sql;
    std::vector<std::string> values;
    long sqlcode;
    std::optional<std::string> first_value;  // rendered; nullopt when no row comes back
    const char* errtext;                     // part of sqlerrtext; "" for success
  };
  // In this order, so that every success follows a failure and must clear its
  // text; the unknown table comes inside the transaction the first read began.
  const char* unknown_table =
      engine_ == Engine::kSqlite ? "no such table: missing" : "relation \"missing\" does not exist";
  const Case cases[] = {
      {"a row", "SELECT v FROM t WHERE k = ?", {"a"}, 0, "10", ""},
      {"unknown table", "SELECT v FROM missing WHERE k = ?", {"a"}, -1, std::nullopt, unknown_table},
      {"no row", "SELECT v FROM t WHERE k = ?", {"zz"}, 100, std::nullopt, ""},
      {"too many values", "SELECT v FROM t", {"a"}, -1, std::nullopt, "takes 0 values"},
      {"a sum over no rows is one null row", "SELECT sum(v) FROM t WHERE k = ?", {"zz"}, 0, "null", ""},
      {"a null item", "SELECT v FROM t WHERE k = ?", {"b"}, 0, "null", ""},
  };
  for (const Case& c : cases) {
    std::vector<StoredValue> values;
    for (const std::string& v : c.values) values.push_back(StoredValue::Text(v));
    const std::optional<SharedRow> row = tx.SelectInto(c.sql, values);
    EXPECT_EQ(tx.sqlcode(), c.sqlcode) << c.name;
    if (*c.errtext == '\0') {
      EXPECT_EQ(tx.sqlerrtext(), "") << c.name;
    } else {
      EXPECT_THAT(tx.sqlerrtext(), HasSubstr(c.errtext)) << c.name;
    }
    ASSERT_EQ(row.has_value(), c.first_value.has_value()) << c.name;
    if (row) {
      const StoredValue v = (*row)->at(0);
      EXPECT_EQ(v.is_null() ? "null" : std::to_string(v.integer()), *c.first_value) << c.name;
    }
  }
  const std::vector<Transaction::Diagnostic> diagnostics = tx.TakeDiagnostics();
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_THAT(diagnostics[0].text, HasSubstr(unknown_table));
  EXPECT_THAT(tx.TakeDiagnostics(), IsEmpty());
}

TEST_F(SqliteTransactionTest, TheFirstStatementBeginsATransactionThatHoldsOffOtherWriters) {
  Transaction tx(*db_);
  EXPECT_FALSE(tx.in_transaction());
  ASSERT_TRUE(other_->ExecuteScript("INSERT INTO t(k) VALUES ('o1')").ok()) << "nothing holds the file yet";

  const StoredValue a[] = {StoredValue::Text("a")};
  ASSERT_TRUE(tx.SelectInto("SELECT v FROM t WHERE k = ?", a));
  EXPECT_TRUE(tx.in_transaction());
  EXPECT_TRUE(db_->InTransaction());
  // A read alone takes the write lock: what the run reads cannot change before it deletes it.
  const Status blocked = other_->ExecuteScript("INSERT INTO t(k) VALUES ('o2')");
  EXPECT_THAT(blocked.message(), HasSubstr("locked by another connection"));

  ASSERT_TRUE(tx.Commit().ok());
  EXPECT_EQ(tx.sqlcode(), 0);
  EXPECT_FALSE(tx.in_transaction());
  EXPECT_TRUE(other_->ExecuteScript("INSERT INTO t(k) VALUES ('o2')").ok());

  // The other way round: while another connection writes, the first statement
  // cannot begin and fails; no transaction is left half begun.
  ASSERT_TRUE(other_->Begin().ok());
  EXPECT_FALSE(tx.SelectInto("SELECT v FROM t WHERE k = ?", a));
  EXPECT_EQ(tx.sqlcode(), -1);
  EXPECT_THAT(tx.sqlerrtext(), HasSubstr("locked by another connection"));
  EXPECT_FALSE(tx.in_transaction());
  ASSERT_TRUE(other_->Rollback().ok());
  EXPECT_TRUE(tx.SelectInto("SELECT v FROM t WHERE k = ?", a));
  EXPECT_EQ(tx.sqlcode(), 0);
  EXPECT_TRUE(tx.in_transaction());
  EXPECT_TRUE(tx.Rollback().ok());
}

TEST_P(TransactionTest, AfterTheDatabaseEndsTheTransactionNothingRunsUntilRollback) {
  // Counting what reaches the connection shows that the transaction itself
  // refuses, whatever guard a backend may add of its own.
  testing::FaultyConnection counted(*db_);
  Transaction tx(counted);
  ASSERT_TRUE(Insert(tx, "x").ok());
  // SQLite rolls back when a trigger says so; PostgreSQL aborts the
  // transaction at a failed read, which only a rollback can end.
  Status refused;
  if (engine_ == Engine::kSqlite) {
    refused = Insert(tx, "refused");
    EXPECT_THAT(refused.message(), HasSubstr("refused by trigger"));
  } else {
    const StoredValue a[] = {StoredValue::Text("a")};
    EXPECT_FALSE(tx.SelectInto("SELECT 1 / (v - 10) FROM t WHERE k = ?", a));
    refused = Status::DatabaseError(tx.sqlerrtext());
    EXPECT_THAT(refused.message(), HasSubstr("division by zero"));
  }
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(db_->InTransaction()) << "the database ended the transaction";
  EXPECT_TRUE(tx.in_transaction()) << "ended for the database, not yet for the caller";

  // Each of these would otherwise run, and commit, on its own.
  const int operations = counted.operations();
  const Status later_insert = Insert(tx, "y");
  EXPECT_EQ(later_insert.code(), Status::Code::kTransactionEnded) << later_insert.message();
  const StoredValue a[] = {StoredValue::Text("a")};
  EXPECT_FALSE(tx.SelectInto("SELECT v FROM t WHERE k = ?", a));
  EXPECT_EQ(tx.sqlcode(), -1);
  EXPECT_THAT(tx.sqlerrtext(), Not(IsEmpty()));
  const Status commit = tx.Commit();
  EXPECT_EQ(commit.code(), Status::Code::kTransactionEnded) << commit.message();
  EXPECT_EQ(tx.sqlcode(), -1);
  EXPECT_EQ(counted.operations(), operations) << "a refused statement or commit reached the connection";
  EXPECT_THAT(Keys(*other_), ElementsAre("a", "b")) << "nothing of x or y may reach the file";

  ASSERT_TRUE(tx.Rollback().ok());
  EXPECT_EQ(tx.sqlcode(), 0);
  EXPECT_FALSE(tx.in_transaction());

  // The next statement begins a new transaction rather than running on its own.
  ASSERT_TRUE(Insert(tx, "z").ok());
  EXPECT_TRUE(tx.in_transaction());
  EXPECT_TRUE(db_->InTransaction());
  EXPECT_THAT(Keys(*other_), ElementsAre("a", "b"));
  ASSERT_TRUE(tx.Commit().ok());
  EXPECT_THAT(Keys(*other_), ElementsAre("a", "b", "z"));
}

TEST_P(TransactionTest, AFailedCommitLeavesTheWorkUncommittedUntilRollback) {
  struct Case {
    const char* name;
    bool reader_holds_lock;  // else the COMMIT is failed by injection
  };
  const Case cases[] = {{"injected fault", false}, {"another connection is reading", true}};
  for (const Case& c : cases) {
    // A PostgreSQL reader holds no lock that stops a COMMIT.
    if (c.reader_holds_lock && engine_ != Engine::kSqlite) continue;
    testing::FaultyConnection faulty(*db_);
    Transaction tx(faulty);
    ASSERT_TRUE(Insert(tx, "w").ok()) << c.name;
    if (c.reader_holds_lock) {
      // A read transaction keeps its shared lock until it ends, so COMMIT cannot write the file.
      ASSERT_TRUE(other_->ExecuteScript("BEGIN; SELECT count(*) FROM t;").ok()) << c.name;
    } else {
      faulty.set_fail_at(faulty.operations() + 1);
    }
    EXPECT_FALSE(tx.Commit().ok()) << c.name;
    EXPECT_EQ(tx.sqlcode(), -1) << c.name;
    // Regression: a refused COMMIT was reported in the words of the database
    // alone, which did not say that it was the commit that failed.
    EXPECT_THAT(tx.sqlerrtext(), HasSubstr("committing the transaction")) << c.name;
    if (c.reader_holds_lock) {
      ASSERT_TRUE(other_->ExecuteScript("COMMIT").ok()) << c.name;
    }

    // Still the same open transaction: more work joins it, and nothing is committed.
    EXPECT_TRUE(tx.in_transaction()) << c.name;
    EXPECT_TRUE(db_->InTransaction()) << c.name;
    ASSERT_TRUE(Insert(tx, "w2").ok()) << c.name;

    ASSERT_TRUE(tx.Rollback().ok()) << c.name;
    EXPECT_FALSE(tx.in_transaction()) << c.name;
    EXPECT_THAT(Keys(*other_), ElementsAre("a", "b")) << c.name;
    // A later transaction commits only its own work.
    ASSERT_TRUE(Insert(tx, "v").ok()) << c.name;
    ASSERT_TRUE(tx.Commit().ok()) << c.name;
    EXPECT_THAT(Keys(*other_), ElementsAre("a", "b", "v")) << c.name;
    ASSERT_TRUE(other_->ExecuteScript("DELETE FROM t WHERE k = 'v'").ok()) << c.name;
  }
}

}  // namespace
}  // namespace ys007
