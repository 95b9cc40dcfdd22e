// TestDatabase: a fresh, empty database for one test, on either engine, so
// that a test written once runs on SQLite and on PostgreSQL as a test
// parameter:
//
//   class ArchiveRunTest : public ::testing::TestWithParam<Engine> { ... };
//   INSTANTIATE_TEST_SUITE_P(Engines, ArchiveRunTest, ::testing::ValuesIn(kEngines), EngineTestName);
//
//   engine       the database                               removed
//   kSqlite      a file in a TempDir                        with the folder
//   kPostgresql  a database of its own on the test server   dropped, sessions and all
//
// The test server is the one whose URL is in YS007_TEST_POSTGRESQL; ctest
// starts it (tests/CMakeLists.txt), and scripts/with-postgres starts one for
// a command run by hand. Without that variable a PostgreSQL test fails,
// naming it: it is never skipped.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/data/database.h"
#include "platform/values/status.h"
#include "tests/support/temp_dir.h"

namespace ys007::testing {

enum class Engine { kSqlite, kPostgresql };

inline constexpr Engine kEngines[] = {Engine::kSqlite, Engine::kPostgresql};

// "SQLite" or "PostgreSQL".
std::string EngineName(Engine engine);
// How GoogleTest prints the parameter.
void PrintTo(Engine engine, std::ostream* out);
// The same, naming the parameter in test names ("Engines/ArchiveRunTest.X/SQLite").
std::string EngineTestName(const ::testing::TestParamInfo<Engine>& info);

// The test server's URL, from YS007_TEST_POSTGRESQL; kInvalidArgument, with
// the remedy, when it is not set.
Result<std::string> TestServerUrl();

class TestDatabase {
 public:
  // A new empty database. `encoding` is the server encoding of a PostgreSQL
  // one (SQLite keeps text as bytes whatever it is).
  static Result<std::unique_ptr<TestDatabase>> Create(Engine engine, const std::string& encoding = "UTF8");

  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  ~TestDatabase();

  Engine engine() const { return engine_; }
  // What --db takes: sqlite:PATH or postgresql://...
  const std::string& url() const { return url_; }
  // Of a PostgreSQL database, as the server knows it; empty for SQLite.
  const std::string& name() const { return name_; }
  // A new connection; the database's lock waits last `busy_timeout_ms`.
  Result<std::unique_ptr<Connection>> Connect(int busy_timeout_ms = 200) const;

 private:
  TestDatabase(Engine engine, std::string url, std::string name);

  Engine engine_;
  std::string url_;
  std::string name_;             // of a PostgreSQL database, to drop it
  std::optional<TempDir> dir_;   // of an SQLite file
};

// An SQL expression that shows the value of `column` as stored, NULL told
// apart from empty text: on SQLite its quoted value and its storage class, on
// PostgreSQL, where the column's type decides the value's, its text form.
std::string StoredSql(Engine engine, const std::string& column);

// SQL that makes the database refuse `event` ("INSERT" or "DELETE") on
// `table` with `message` for the rows where `condition` holds (written over
// NEW or OLD, as a trigger sees the row); `name` names the trigger.
std::string RefusingTrigger(Engine engine, const std::string& name, const std::string& event, const std::string& table,
                            const std::string& condition, const std::string& message);
// SQL that drops that trigger again, if it exists.
std::string DropTrigger(Engine engine, const std::string& name, const std::string& table);

}  // namespace ys007::testing
