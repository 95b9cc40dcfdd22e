/*
 * Creates, opens and drops the databases of single tests, and writes the SQL that differs between
 * engines. Create settles a URL, either a path in a new folder or a database just made on the test
 * server, and Connect opens that URL. For PostgreSQL, both creation and removal go through a
 * separate connection to the server's own URL.
 */
#include "tests/support/test_database.h"

#include <unistd.h>

#include <cstdlib>

#include "host/database_url.h"

namespace ys007::testing {

std::string EngineName(Engine engine) { return engine == Engine::kSqlite ? "SQLite" : "PostgreSQL"; }
void PrintTo(Engine engine, std::ostream* out) { *out << EngineName(engine); }
std::string EngineTestName(const ::testing::TestParamInfo<Engine>& info) { return EngineName(info.param); }

Result<std::string> TestServerUrl() {
  const char* url = std::getenv("YS007_TEST_POSTGRESQL");
  if (url == nullptr || *url == '\0') {
    return Status::InvalidArgument(
        "YS007_TEST_POSTGRESQL is not set, so there is no PostgreSQL server to test against: run the tests with "
        "ctest, which starts one, or under scripts/with-postgres");
  }
  return std::string(url);
}

TestDatabase::TestDatabase(Engine engine, std::string url, std::string name)
    : engine_(engine), url_(std::move(url)), name_(std::move(name)) {}

Result<std::unique_ptr<TestDatabase>> TestDatabase::Create(Engine engine, const std::string& encoding) {
  if (engine == Engine::kSqlite) {
    // The constructor is private, so std::make_unique could not call it. No file is made here;
    // Connect asks for it with create_if_missing.
    std::unique_ptr<TestDatabase> db(new TestDatabase(engine, "", ""));
    db->dir_.emplace();
    db->url_ = "sqlite:" + db->dir_->File("test.sqlite").string();
    return db;
  }
  Result<std::string> server = TestServerUrl();
  if (!server.ok()) return server.status();
  static int made = 0;
  // The process id keeps test programs sharing a server apart, and the counter separates databases
  // within one: process 4321 names its second ys007_test_4321_2.
  const std::string name = "ys007_test_" + std::to_string(getpid()) + "_" + std::to_string(++made);
  Result<std::unique_ptr<Connection>> admin = OpenDatabase(*server, {});
  if (!admin.ok()) return admin.status().WithContext("the test server");
  // template0, because only it may be copied into another encoding.
  Status created = (*admin)->ExecuteScript("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING '" + encoding +
                                           "' LC_COLLATE 'C' LC_CTYPE 'C'");
  if (!created.ok()) return created.WithContext("making a test database");
  // The separator depends on whether the server URL already has parameters: "?host=/tmp/x" is
  // continued with "&dbname=".
  const std::string url = *server + (server->find('?') == std::string::npos ? "?" : "&") + "dbname=" + name;
  return std::unique_ptr<TestDatabase>(new TestDatabase(engine, url, name));
}

TestDatabase::~TestDatabase() {
  // An empty name marks SQLite, whose folder goes when dir_ is destroyed.
  if (name_.empty()) return;
  Result<std::string> server = TestServerUrl();
  Result<std::unique_ptr<Connection>> admin =
      server.ok() ? OpenDatabase(*server, {}) : Result<std::unique_ptr<Connection>>(server.status());
  // The server is thrown away after the tests; a database left behind costs only room.
  if (admin.ok()) (*admin)->ExecuteScript("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").IgnoreError();
}

Result<std::unique_ptr<Connection>> TestDatabase::Connect(int busy_timeout_ms) const {
  DatabaseOptions options;
  options.busy_timeout_ms = busy_timeout_ms;
  options.create_if_missing = true;
  return OpenDatabase(url_, options);
}

std::string StoredSql(Engine engine, const std::string& column) {
  // Integer 1 shows as 1integer, text 1 as '1'text.
  if (engine == Engine::kSqlite) return "quote(" + column + ") || typeof(" + column + ")";
  // Joining NULL with || yields NULL, which coalesce replaces. Empty text shows as <> and the text
  // NULL as <NULL>, so neither looks like a real NULL.
  return "coalesce('<' || " + column + "::text || '>', 'NULL')";
}

std::string RefusingTrigger(Engine engine, const std::string& name, const std::string& event, const std::string& table,
                            const std::string& condition, const std::string& message) {
  // The message is pasted into an SQL literal on both engines, so a single quote in it must come
  // already doubled.
  if (engine == Engine::kSqlite) {
    return "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
           (condition.empty() ? "" : " WHEN " + condition) + " BEGIN SELECT RAISE(ABORT, '" + message + "'); END;";
  }
  // A BEFORE row trigger that returns NULL silently skips the row. NEW is null in a DELETE, so OLD
  // is returned there to let rows outside the condition go through.
  return "CREATE OR REPLACE FUNCTION " + name + "_refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF " +
         (condition.empty() ? "true" : condition) + " THEN RAISE EXCEPTION '" + message +
         "'; END IF; IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$;"
         "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " FOR EACH ROW EXECUTE FUNCTION " + name +
         "_refuse();";
}

std::string DropTrigger(Engine engine, const std::string& name, const std::string& table) {
  if (engine == Engine::kSqlite) return "DROP TRIGGER IF EXISTS " + name + ";";
  // The trigger depends on its function and is dropped first.
  return "DROP TRIGGER IF EXISTS " + name + " ON " + table + "; DROP FUNCTION IF EXISTS " + name + "_refuse() CASCADE;";
}

}  // namespace ys007::testing
