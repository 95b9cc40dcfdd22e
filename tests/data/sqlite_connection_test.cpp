/*
 * Exercises SqliteConnection on real database files in temporary folders: which paths it opens,
 * which values survive storage, and what errors and transactions leave behind. The free helpers
 * report a failed open, prepare or query as a test failure, so most test bodies deal with results.
 * The fixture opens one connection and creates table t; a test that needs a second party opens the
 * same file again with a 50 ms busy timeout, so that an expected lock conflict ends quickly.
 * Statements are used by reference and belong to their connection's cache, so preparing the same
 * text twice gives the same object with its earlier state.
 */
#include "platform/data/sqlite/sqlite_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;

// Does not end the test itself: a failed open is recorded and yields null, which SetUp turns into
// a fatal failure. Because a missing file is created, the first call on a path makes the database
// and later calls join it.
std::unique_ptr<SqliteConnection> OpenOrDie(const std::filesystem::path& file, int busy_timeout_ms = 5000) {
  auto opened = SqliteConnection::Open(file.string(), {.busy_timeout_ms = busy_timeout_ms, .create_if_missing = true});
  EXPECT_TRUE(opened.ok()) << opened.status().message();
  return opened.ok() ? std::move(opened).value() : nullptr;
}

// The reference stays tied to the connection and must not outlive it. Two calls with the same SQL
// on one connection share a single Statement, so values bound through one are replaced through the
// other.
Statement& PrepareOrDie(Connection& db, std::string_view sql) {
  auto prepared = db.Prepare(sql);
  if (!prepared.ok()) {
    ADD_FAILURE() << "cannot prepare " << sql << ": " << prepared.status().message();
    std::abort();  // every caller needs the statement; nothing sensible can follow
  }
  // The first star unwraps the result, the second follows the pointer to the cached statement.
  return **prepared;
}

// Collects the rows through the callback. If the query fails midway, the failure is recorded and
// the rows delivered so far are still returned, so a size check may report a second failure.
std::vector<SharedRow> QueryAll(Connection& db, std::string_view sql, std::vector<StoredValue> values = {}) {
  std::vector<SharedRow> rows;
  const Status status = PrepareOrDie(db, sql).Query(values, [&](SharedRow row) { rows.push_back(std::move(row)); });
  EXPECT_TRUE(status.ok()) << status.message();
  return rows;
}

// The table name is pasted into the SQL because a placeholder can stand for a value but not for an
// identifier; pass literals. A failed query gives -1, which no real count can equal.
std::int64_t CountRows(Connection& db, const std::string& table) {
  const auto rows = QueryAll(db, "SELECT count(*) FROM " + table);
  return rows.size() == 1 ? rows[0]->at(0).integer() : -1;
}

// Gives each test a folder and a database file of its own, so tests share no rows and no locks.
class SqliteConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenOrDie(file_);
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use db_ without
    // checking it.
    ASSERT_NE(db_, nullptr);
    // Column v has no declared type, so SQLite applies no conversion and keeps the storage class
    // that was bound. id is the rowid itself, which makes a repeated id a constraint error.
    ASSERT_TRUE(db_->ExecuteScript("CREATE TABLE t(id INTEGER PRIMARY KEY, v);").ok());
  }

  // The order of these members matters: file_ is computed from dir_, and destruction runs in
  // reverse, so the connection closes before the folder object goes away.
  TempDir dir_;
  std::filesystem::path file_ = dir_.File("test.db");
  std::unique_ptr<SqliteConnection> db_;
};

TEST(SqliteOpenTest, RefusesWhatIsNotADatabaseFileAndCreatesNothing) {
  const TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before anything tries to open it.
  std::ofstream(dir.File("notes.txt")) << "this is a text file, long enough to be read as a database header\n";
  struct Case {
    const char* name;
    std::string path;
    int busy_timeout_ms;
    Status::Code code;
    const char* message;
  };
  // The negative timeout is paired with an existing file that would fail as "not a database";
  // getting kInvalidArgument instead shows that the option itself was judged.
  const Case cases[] = {
      {"missing file", dir.File("missing.db").string(), 5000, Status::Code::kNotFound, "no database file at "},
      {"folder", dir.File("folder").string(), 5000, Status::Code::kInvalidArgument, "is a folder"},
      {"text file", dir.File("notes.txt").string(), 5000, Status::Code::kDatabaseError, "not a database"},
      {"empty path", "", 5000, Status::Code::kInvalidArgument, "no database path"},
      {"negative timeout", dir.File("notes.txt").string(), -1, Status::Code::kInvalidArgument, "negative"},
  };
  for (const Case& c : cases) {
    // create_if_missing keeps its default here, which is what lets the missing file be reported as
    // kNotFound.
    auto opened = SqliteConnection::Open(c.path, {.busy_timeout_ms = c.busy_timeout_ms});
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.status().code(), c.code) << c.name << ": " << opened.status().message();
    EXPECT_THAT(opened.status().message(), HasSubstr(c.message)) << c.name;
  }
  // The loop checks a fragment of the message; this pins the whole text, including the path as it
  // was given.
  EXPECT_EQ(SqliteConnection::Open(dir.File("missing.db").string(), {}).status().message(),
            "no database file at " + dir.File("missing.db").string());
  // A refused open must leave no trace on disk, neither the database nor a journal beside it.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db-journal")));
}

TEST(SqliteOpenTest, CreatesOnlyWhenAskedAndReopens) {
  const TempDir dir;
  const std::string path = dir.File("new.db").string();
  {
    // The inner block closes the creating connection before the reopen, so the row counted below
    // can only have come from the file.
    auto created = SqliteConnection::Open(path, {.create_if_missing = true});
    ASSERT_TRUE(created.ok()) << created.status().message();
    EXPECT_EQ((*created)->Describe(), "sqlite:" + path);
    ASSERT_TRUE((*created)->ExecuteScript("CREATE TABLE t(a); INSERT INTO t VALUES (1);").ok());
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  // Default options suffice once the file exists; creation has to be asked for just the first
  // time.
  auto reopened = SqliteConnection::Open(path, {});
  ASSERT_TRUE(reopened.ok()) << reopened.status().message();
  EXPECT_EQ(CountRows(**reopened, "t"), 1);
}

// A relative path that SQLite would read as a URI or as an in-memory database
// opened something other than the file named.
TEST(SqliteOpenTest, RelativePathIsAlwaysTheFileNamed) {
  const TempDir dir;
  // The working directory belongs to the whole process, so it is kept here and put back before the
  // last check.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // SQLite would accept this name and open a database in memory. kNotFound shows that it was
  // looked up as a file in the current folder, where there is none.
  EXPECT_EQ(SqliteConnection::Open(":memory:", {}).status().code(), Status::Code::kNotFound);
  {
    // Read as a URI, this name would mean an in-memory database and leave nothing on disk. The
    // check after the block therefore looks for a regular file with the whole string, question
    // mark included, as its name.
    auto opened = SqliteConnection::Open("file:a.db?mode=memory", {.create_if_missing = true});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    ASSERT_TRUE((*opened)->ExecuteScript("CREATE TABLE t(a);").ok());
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("file:a.db?mode=memory")));
}

// Writes all the cases first and reads them back afterwards, so each value has to survive later
// inserts through the same statement. typeof() is asked as well, because a blob stored as text
// could hold the same bytes.
TEST_F(SqliteConnectionTest, EveryStorageClassRoundTripsUnchanged) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    StoredValue value;
    const char* stored_type;  // what SQLite itself says it stored
  };
  // The sv suffix keeps the bytes after a NUL: "a\0b"sv has 3 bytes, where a plain literal would
  // stop after 1. A default string_view has a null data pointer, which SQLite's bind functions
  // take as NULL, so the two cases without storage show that empty text and empty blobs stay
  // distinct from null.
  const Case cases[] = {
      {"int64 min", StoredValue::Integer(std::numeric_limits<std::int64_t>::min()), "integer"},
      {"int64 max", StoredValue::Integer(std::numeric_limits<std::int64_t>::max()), "integer"},
      {"real 0.1", StoredValue::Real(0.1), "real"},
      {"real -0.0", StoredValue::Real(-0.0), "real"},
      {"real 1e300", StoredValue::Real(1e300), "real"},
      {"Chinese UTF-8 text", StoredValue::Text("数据转储成功!"), "text"},
      {"non-UTF-8 text", StoredValue::Text("\xff\xfe\x80"), "text"},
      {"text with NUL", StoredValue::Text("a\0b"sv), "text"},
      {"blob with NUL", StoredValue::Blob("\x01\0\x02\xff"sv), "blob"},
      {"empty text", StoredValue::Text(""), "text"},
      {"empty blob", StoredValue::Blob(""), "blob"},
      {"empty text without storage", StoredValue::Text(std::string_view()), "text"},
      {"empty blob without storage", StoredValue::Blob(std::string_view()), "blob"},
      {"null", StoredValue::Null(), "null"},
  };
  Statement& insert = PrepareOrDie(*db_, "INSERT INTO t(id, v) VALUES (?, ?)");
  std::int64_t id = 0;
  for (const Case& c : cases) {
    ++id;
    const StoredValue values[] = {StoredValue::Integer(id), c.value};
    auto inserted = insert.Execute(values);
    ASSERT_TRUE(inserted.ok()) << c.name << ": " << inserted.status().message();
  }
  // Restarting the counter pairs each case with its row again: the first case was stored under id
  // 1, the second under id 2.
  id = 0;
  for (const Case& c : cases) {
    ++id;
    const auto rows = QueryAll(*db_, "SELECT v, typeof(v) FROM t WHERE id = ?", {StoredValue::Integer(id)});
    ASSERT_EQ(rows.size(), 1u) << c.name;
    const StoredValue read = rows[0]->at(0);
    EXPECT_TRUE(read == c.value) << c.name << ": read back as kind " << static_cast<int>(read.kind()) << " with "
                                 << read.bytes().size() << " bytes";
    EXPECT_EQ(rows[0]->at(1).bytes(), c.stored_type) << c.name;
    // -0.0 == 0.0 is true, so the comparison above cannot notice a lost sign; the sign bit is
    // compared separately.
    if (c.value.kind() == StoredValue::Kind::kReal) {
      EXPECT_EQ(std::signbit(read.real()), std::signbit(c.value.real())) << c.name;
    }
  }
}

// SQLite turns a bound NaN into NULL, so without a check the INSERT would succeed and the value
// would be lost silently. The zero count shows that the refusal came before anything was stored.
TEST_F(SqliteConnectionTest, RefusesNaNInsteadOfStoringNull) {
  const StoredValue values[] = {StoredValue::Integer(1), StoredValue::Real(std::nan(""))};
  auto inserted = PrepareOrDie(*db_, "INSERT INTO t(id, v) VALUES (?, ?)").Execute(values);
  ASSERT_FALSE(inserted.ok());
  EXPECT_EQ(inserted.status().code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(CountRows(*db_, "t"), 0);
}

TEST_F(SqliteConnectionTest, PrepareCachesByTextAndRejectsBadText) {
  auto first = db_->Prepare("SELECT v FROM t");
  auto again = db_->Prepare("SELECT v FROM t");
  auto other = db_->Prepare("SELECT id FROM t");
  ASSERT_TRUE(first.ok() && again.ok() && other.ok());
  // These compare pointers: equal text must give the very same statement object, different text
  // another one.
  EXPECT_EQ(*first, *again);
  EXPECT_NE(*first, *other);
  // Text after the first semicolon is acceptable as long as it holds no further statement; compare
  // the "second statement" case below.
  EXPECT_TRUE(db_->Prepare("SELECT v FROM t; -- a trailing comment").ok());

  struct Case {
    const char* name;
    const char* sql;
    Status::Code code;
    const char* message;
  };
  // The two kinds of code tell who objected: kDatabaseError carries SQLite's own complaint about
  // the SQL, kInvalidArgument means the connection refused text that SQLite would have compiled in
  // part or as nothing.
  const Case cases[] = {
      {"unknown table", "SELECT v FROM nowhere", Status::Code::kDatabaseError,
       "no such table: nowhere"},
      {"unknown column", "SELECT missing FROM t", Status::Code::kDatabaseError, "no such column: missing"},
      {"syntax error", "SELEC v FROM t", Status::Code::kDatabaseError, "syntax error"},
      {"second statement", "SELECT v FROM t; DELETE FROM t", Status::Code::kInvalidArgument,
       "more than one statement"},
      {"only a comment", "-- nothing", Status::Code::kInvalidArgument, "no statement"},
  };
  for (const Case& c : cases) {
    auto prepared = db_->Prepare(c.sql);
    ASSERT_FALSE(prepared.ok()) << c.name;
    EXPECT_EQ(prepared.status().code(), c.code) << c.name << ": " << prepared.status().message();
    EXPECT_THAT(prepared.status().message(), HasSubstr(c.message)) << c.name;
  }
  // Besides the connection's own code, the status keeps the result code that SQLite returned.
  EXPECT_EQ(db_->Prepare("SELECT missing FROM t").status().database_code(), 1);  // SQLITE_ERROR
}

// SQLite treats an unbound parameter as NULL, so one value for two placeholders would quietly
// insert (1, NULL). The count has to match exactly, neither fewer nor more.
TEST_F(SqliteConnectionTest, WrongNumberOfValuesIsRefusedBeforeRunning) {
  Statement& insert = PrepareOrDie(*db_, "INSERT INTO t(id, v) VALUES (?, ?)");
  EXPECT_EQ(insert.parameter_count(), 2);
  const StoredValue one[] = {StoredValue::Integer(1)};
  const StoredValue three[] = {StoredValue::Integer(1), StoredValue::Integer(2), StoredValue::Integer(3)};
  EXPECT_EQ(insert.Execute(one).status().code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(insert.Execute(three).status().code(), Status::Code::kInvalidArgument);
  // Run with its id unbound, this query would match nothing and look like a successful empty
  // result, so Query has to check the count as Execute does.
  const Status query = PrepareOrDie(*db_, "SELECT v FROM t WHERE id = ?").Query({}, [](SharedRow) {});
  EXPECT_EQ(query.code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(CountRows(*db_, "t"), 0);
}

TEST_F(SqliteConnectionTest, ExecuteReturnsRowsChangedByThatStatement) {
  // One 'a', two 'b' and two 'c': the three keyed deletes remove 0, 1 and 2 rows and leave the two
  // 'c' rows for the unfiltered DELETE at the end.
  ASSERT_TRUE(db_->ExecuteScript("INSERT INTO t(id, v) VALUES (1, 'a'), (2, 'b'), (3, 'b'), (4, 'c'), (5, 'c');").ok());
  Statement& remove = PrepareOrDie(*db_, "DELETE FROM t WHERE v = ?");
  struct Case {
    const char* key;
    std::int64_t deleted;
  };
  // The same statement runs three times, so each count must be that run's own and not a running
  // total, which would end at 3.
  for (const Case& c : {Case{"none", 0}, Case{"a", 1}, Case{"b", 2}}) {
    const StoredValue values[] = {StoredValue::Text(c.key)};
    auto deleted = remove.Execute(values);
    ASSERT_TRUE(deleted.ok()) << c.key << ": " << deleted.status().message();
    EXPECT_EQ(*deleted, c.deleted) << c.key;
  }
  // A statement that changes no rows must not report the last DELETE's count.
  auto created = PrepareOrDie(*db_, "CREATE TABLE u(a)").Execute({});
  ASSERT_TRUE(created.ok()) << created.status().message();
  EXPECT_EQ(*created, 0);
  auto all = PrepareOrDie(*db_, "DELETE FROM t").Execute({});
  ASSERT_TRUE(all.ok()) << all.status().message();
  EXPECT_EQ(*all, 2);
}

// A statement left unreset after an error kept its read lock, so the other
// connection's COMMIT failed, and the statement could not be run again.
TEST_F(SqliteConnectionTest, FailedStatementIsResetAndRunsAgain) {
  ASSERT_TRUE(db_->ExecuteScript("INSERT INTO t(id, v) VALUES (1, 'a'), (2, 'b'), (3, 'c');").ok());
  // The second connection supplies the read lock; one connection alone could not get in its own
  // way like this.
  auto reader = OpenOrDie(file_, 50);
  // abs() of the smallest integer overflows: the statement fails at the row whose id is bound.
  Statement& select =
      PrepareOrDie(*reader, "SELECT CASE WHEN id = ? THEN abs(-9223372036854775807 - 1) ELSE id END FROM t ORDER BY id");

  // The write transaction stays open across the reader's failing query. Its COMMIT further down
  // needs the reader's lock gone, which makes it the probe for whether the failed select was
  // reset.
  ASSERT_TRUE(db_->Begin().ok());
  const StoredValue row[] = {StoredValue::Integer(4), StoredValue::Text("d")};
  ASSERT_TRUE(PrepareOrDie(*db_, "INSERT INTO t(id, v) VALUES (?, ?)").Execute(row).ok());

  std::vector<SharedRow> rows;
  // With 2 bound, the row with id 1 is delivered, the row with id 2 overflows in abs(), and the
  // row with id 3 is not reached.
  const StoredValue fail_at_2[] = {StoredValue::Integer(2)};
  const Status failed = select.Query(fail_at_2, [&](SharedRow r) { rows.push_back(std::move(r)); });
  EXPECT_EQ(failed.code(), Status::Code::kDatabaseError);
  EXPECT_THAT(failed.message(), HasSubstr("integer overflow"));
  ASSERT_EQ(rows.size(), 1u);  // the row read before the error stays with the caller
  EXPECT_EQ(rows[0]->at(0).integer(), 1);

  // The reader is still open at this point and its statement still cached; only the reset after
  // the error can have released the lock.
  const Status committed = db_->Commit();
  EXPECT_TRUE(committed.ok()) << committed.message();

  rows.clear();
  // No row has id 0, so the failing branch is not taken. The rerun returns four rows: the three
  // from the script and id 4, which has been committed by now.
  const StoredValue fail_nowhere[] = {StoredValue::Integer(0)};
  const Status again = select.Query(fail_nowhere, [&](SharedRow r) { rows.push_back(std::move(r)); });
  EXPECT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(rows.size(), 4u);

  // The same for a write that broke a constraint.
  Statement& insert = PrepareOrDie(*db_, "INSERT INTO t(id, v) VALUES (?, ?)");
  // id 1 exists since the script, so the primary key rejects this row. The text of the INSERT
  // equals the one used above, so this is the same cached statement.
  const StoredValue duplicate[] = {StoredValue::Integer(1), StoredValue::Text("dup")};
  EXPECT_THAT(insert.Execute(duplicate).status().message(), HasSubstr("UNIQUE constraint failed"));
  // Success here needs both a reset after the constraint error and new bindings in place of the
  // duplicate's values.
  const StoredValue fresh[] = {StoredValue::Integer(5), StoredValue::Text("e")};
  auto inserted = insert.Execute(fresh);
  ASSERT_TRUE(inserted.ok()) << inserted.status().message();
  EXPECT_EQ(*inserted, 1);
}

// The lock has to be taken by Begin itself and not by the first write, so that a second writer
// learns of the conflict before it has done any work.
TEST_F(SqliteConnectionTest, BeginKeepsOtherWritersOutUntilCommit) {
  ASSERT_TRUE(db_->ExecuteScript("INSERT INTO t(id, v) VALUES (1, 'a');").ok());
  // Each blocked attempt below waits for this timeout; with the helper's default of 5000 ms the
  // test would take seconds.
  auto other = OpenOrDie(file_, 50);
  ASSERT_TRUE(db_->Begin().ok());
  EXPECT_TRUE(db_->InTransaction());
  const StoredValue mine[] = {StoredValue::Integer(2), StoredValue::Text("mine")};
  ASSERT_TRUE(PrepareOrDie(*db_, "INSERT INTO t(id, v) VALUES (?, ?)").Execute(mine).ok());

  const Status other_begin = other->Begin();
  EXPECT_EQ(other_begin.code(), Status::Code::kDatabaseError);
  EXPECT_THAT(other_begin.message(), HasSubstr("locked by another connection"));
  // A refused Begin must not leave the connection believing it is in a transaction; the INSERT
  // that follows is thus an attempt on its own.
  EXPECT_FALSE(other->InTransaction());
  const StoredValue theirs[] = {StoredValue::Integer(3), StoredValue::Text("theirs")};
  Statement& other_insert = PrepareOrDie(*other, "INSERT INTO t(id, v) VALUES (?, ?)");
  auto blocked = other_insert.Execute(theirs);
  ASSERT_FALSE(blocked.ok());
  EXPECT_THAT(blocked.status().message(), HasSubstr("locked by another connection"));
  // The low byte of an extended SQLite code is its primary code, so a variant such as 261 (5 +
  // 256) also counts as busy.
  EXPECT_EQ(blocked.status().database_code() & 0xff, 5);  // SQLITE_BUSY
  EXPECT_EQ(CountRows(*other, "t"), 1);  // it still reads, and not our uncommitted row

  ASSERT_TRUE(db_->Commit().ok());
  EXPECT_FALSE(db_->InTransaction());
  ASSERT_TRUE(other->Begin().ok());
  // The statement that was refused as busy is run again without being prepared anew, which shows
  // that the failure left it usable.
  ASSERT_TRUE(other_insert.Execute(theirs).ok());
  ASSERT_TRUE(other->Commit().ok());
  // The three rows are 'a' from the script, "mine" and "theirs"; the earlier blocked attempt added
  // nothing.
  EXPECT_EQ(CountRows(*db_, "t"), 3);
}

// A read-only connection, for looking at a database without touching it,
// reads in a transaction of its own, takes no write lock and can write nothing.
TEST_F(SqliteConnectionTest, ReadOnlyConnectionReadsAndWritesNothing) {
  ASSERT_TRUE(db_->ExecuteScript("INSERT INTO t(id, v) VALUES (1, 'a');").ok());
  auto opened = SqliteConnection::Open(file_.string(), {.busy_timeout_ms = 50, .read_only = true});
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  SqliteConnection& reader = **opened;
  // The reader's transaction stays open until its Rollback below, so the writer's Begin is tried
  // while a read transaction is active.
  ASSERT_TRUE(reader.Begin().ok());
  EXPECT_EQ(CountRows(reader, "t"), 1);
  ASSERT_TRUE(db_->Begin().ok()) << "the reader must leave the write lock free";
  // Taking the write lock was the point; nothing was written, so the transaction is simply
  // dropped.
  ASSERT_TRUE(db_->Rollback().ok());
  const StoredValue row[] = {StoredValue::Integer(2), StoredValue::Text("b")};
  // An INSERT can be prepared on a read-only connection, otherwise the helper would abort here;
  // the refusal comes when it runs.
  auto written = PrepareOrDie(reader, "INSERT INTO t(id, v) VALUES (?, ?)").Execute(row);
  EXPECT_FALSE(written.ok());
  EXPECT_FALSE(reader.ExecuteScript("DELETE FROM t").ok());
  // The two refused writes must leave the read transaction in a state that can still be ended
  // normally.
  ASSERT_TRUE(reader.Rollback().ok());
  EXPECT_EQ(CountRows(*db_, "t"), 1);
  // When both options are set, read_only wins: the missing file is refused and not created.
  EXPECT_FALSE(SqliteConnection::Open(dir_.File("none.db").string(), {.create_if_missing = true, .read_only = true}).ok());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("none.db")));
}

// After SQLite rolled back on its own, later statements ran in autocommit and
// committed at once, outside the transaction the caller believed it was in.
TEST_F(SqliteConnectionTest, TransactionEndedByTheDatabaseStopsEverythingUntilRollback) {
  // RAISE(ROLLBACK) in a trigger makes SQLite undo the whole transaction from inside a statement,
  // without the connection having sent a ROLLBACK. Any DELETE of a row in t sets it off.
  ASSERT_TRUE(db_->ExecuteScript(
                     "CREATE TABLE history(id INTEGER PRIMARY KEY, v);"
                     "INSERT INTO t(id, v) VALUES (1, 'a');"
                     "CREATE TRIGGER refuse BEFORE DELETE ON t BEGIN SELECT RAISE(ROLLBACK, 'no'); END;")
                  .ok());
  Statement& copy = PrepareOrDie(*db_, "INSERT INTO history(id, v) VALUES (?, ?)");
  Statement& remove = PrepareOrDie(*db_, "DELETE FROM t WHERE id = ?");
  ASSERT_TRUE(db_->Begin().ok());
  const StoredValue row[] = {StoredValue::Integer(1), StoredValue::Text("a")};
  // This copy is the work at stake: it succeeds inside the transaction and must be gone once the
  // trigger has fired.
  ASSERT_TRUE(copy.Execute(row).ok());

  const StoredValue key[] = {StoredValue::Integer(1)};
  // The trigger's own text comes through as the message. InTransaction() already reports false,
  // although the caller has not yet called Rollback.
  auto deleted = remove.Execute(key);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.status().code(), Status::Code::kDatabaseError);
  EXPECT_EQ(deleted.status().message(), "no");
  EXPECT_FALSE(db_->InTransaction());

  const StoredValue later[] = {StoredValue::Integer(2), StoredValue::Text("b")};
  // The same statement worked a moment ago. Run now, it would be committed by itself, so it is
  // refused; reads and scripts are held back too, while preparing still works.
  EXPECT_EQ(copy.Execute(later).status().code(), Status::Code::kTransactionEnded);
  EXPECT_EQ(PrepareOrDie(*db_, "SELECT v FROM t").Query({}, [](SharedRow) {}).code(),
            Status::Code::kTransactionEnded);
  EXPECT_EQ(db_->ExecuteScript("DELETE FROM history;").code(), Status::Code::kTransactionEnded);
  // Commit reports the loss but does not clear the condition. That takes a Rollback, which
  // acknowledges it.
  const Status commit = db_->Commit();
  EXPECT_EQ(commit.code(), Status::Code::kTransactionEnded);
  EXPECT_THAT(commit.message(), HasSubstr("nothing was committed"));

  // SQLite has nothing left to undo, yet this must succeed, since it is what makes the connection
  // usable again. The counts below could not run otherwise.
  EXPECT_TRUE(db_->Rollback().ok());
  // What SQLite itself says to a COMMIT with no transaction open.
  const Status commit_after_rollback = db_->Commit();
  EXPECT_EQ(commit_after_rollback.code(), Status::Code::kDatabaseError);
  EXPECT_THAT(commit_after_rollback.message(), HasSubstr("cannot commit - no transaction is active"));

  // Neither the copy made before the trigger nor the later attempt reached history, and the row in
  // t is still there.
  EXPECT_EQ(CountRows(*db_, "history"), 0);
  EXPECT_EQ(CountRows(*db_, "t"), 1);
}

TEST_F(SqliteConnectionTest, ScriptErrorsAndRollbackWithoutTransaction) {
  // Outside a transaction, each statement of a script commits by itself, so the first INSERT
  // remains although the second fails.
  const Status failed = db_->ExecuteScript("INSERT INTO t(id, v) VALUES (1, 'a'); INSERT INTO nowhere VALUES (1);");
  EXPECT_EQ(failed.code(), Status::Code::kDatabaseError);
  EXPECT_THAT(failed.message(), HasSubstr("no such table: nowhere"));
  // With no transaction open, Rollback succeeds and does nothing, so cleanup code can call it
  // without asking first.
  EXPECT_TRUE(db_->Rollback().ok());
  ASSERT_TRUE(db_->Begin().ok());
  ASSERT_TRUE(db_->ExecuteScript("DELETE FROM t;").ok());
  ASSERT_TRUE(db_->Rollback().ok());
  EXPECT_FALSE(db_->InTransaction());
  // The one row is the one kept from the failed script; the DELETE was undone by the Rollback.
  EXPECT_EQ(CountRows(*db_, "t"), 1);
}

}  // namespace
}  // namespace ys007
