// A connection the interrupt watch wraps does what the connection it holds
// does, moves inside the database included: a wrapper that kept the base
// class's answers would send every archived row the slow way round without
// anything else noticing.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/database_url.h"
#include "host/run/interrupt_watch.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Engine;

// Runs one scenario for each engine: a fresh database is opened through the watch's wrapper, and
// every question and the move itself go through that wrapped connection. The mover's row address
// feeds a query inside a transaction, the address that query reads picks the row to move, and both
// tables are read back after the commit.
class WatchedConnectionTest : public ::testing::TestWithParam<Engine> {};

TEST_P(WatchedConnectionTest, MovesRowsInsideTheDatabaseAsTheConnectionItHolds) {
  Result<std::unique_ptr<testing::TestDatabase>> db = testing::TestDatabase::Create(GetParam());
  ASSERT_TRUE(db.ok()) << db.status().message();
  // Locals are destroyed in reverse order, so the connection goes first, then the watch whose
  // wrapper it was opened with, then the test database.
  InterruptWatch watch;
  DatabaseOptions options;
  options.wrap = watch.Wrapper();
  options.create_if_missing = true;
  Result<std::unique_ptr<Connection>> opened = OpenDatabase((*db)->url(), options);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Connection& connection = **opened;
  ASSERT_TRUE(connection.ExecuteScript("CREATE TABLE live (k VARCHAR(4), n INTEGER);"
                                       "CREATE TABLE history (k VARCHAR(4), n INTEGER);"
                                       "INSERT INTO live VALUES ('a', 1), ('b', 2);")
                  .ok());

  RowMover* mover = connection.mover();
  ASSERT_NE(mover, nullptr) << "the watched connection withholds the mover";
  Result<std::optional<std::string>> address = mover->RowAddress(connection, "live");
  // Both layers are checked because the address text is dereferenced below, where it becomes the
  // select list of the query.
  ASSERT_TRUE(address.ok() && address->has_value()) << "the watched connection reads no row address";
  Result<std::vector<std::pair<std::string, std::string>>> types = mover->DeclaredTypes(connection, "live");
  ASSERT_TRUE(types.ok());
  EXPECT_EQ(types->size(), 2u);
  Result<std::vector<std::string>> texts = connection.TextOnlyColumns("live");
  ASSERT_TRUE(texts.ok());
  // Of k and n, SQLite is expected to list only k, the VARCHAR column; the other engine lists
  // none.
  EXPECT_EQ(*texts, GetParam() == Engine::kSqlite ? std::vector<std::string>{"k"} : std::vector<std::string>{});

  ASSERT_TRUE(connection.Begin().ok());
  Result<Statement*> read = connection.Prepare("SELECT " + **address + " FROM live WHERE k = 'b'");
  ASSERT_TRUE(read.ok()) << read.status().message();
  SharedRow row;  // holds the bytes of the address
  // The callback keeps the row beyond the query; k = 'b' matches just one of the two rows
  // inserted.
  ASSERT_TRUE((*read)->Query({}, [&row](SharedRow read_row) { row = std::move(read_row); }).ok());
  ASSERT_TRUE(row);
  const StoredValue addresses[] = {row->at(0)};
  const RowMove move{"live", "history", {"k", "n"}, {"k", "n"}};
  Result<bool> moved = mover->MoveRows(connection, move, addresses);
  ASSERT_TRUE(moved.ok()) << moved.status().message();
  // Success alone is not enough: the call must also report true.
  EXPECT_TRUE(*moved);
  ASSERT_TRUE(connection.Commit().ok());
  // Finding b here and only a in live shows that the row was moved, not copied, and that its
  // neighbour stayed.
  EXPECT_EQ(testing::Column(connection, "SELECT k FROM history"), std::vector<std::string>{"b"});
  EXPECT_EQ(testing::Column(connection, "SELECT k FROM live"), std::vector<std::string>{"a"});
}

INSTANTIATE_TEST_SUITE_P(Engines, WatchedConnectionTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

}  // namespace
}  // namespace ys007
