// The PostgreSQL backend: its placeholders and URL redaction, then on the
// real test server the URL forms and passwords, the connect timeout, values
// to the last digit and byte, the transaction's savepoints and aborted state,
// batches, and other connections' changes between a run's read and its
// delete.

#include "platform/data/postgresql/postgresql_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/data/postgresql/numbered_placeholders.h"
#include "platform/data/postgresql/redacted_url.h"
#include "tests/support/archive_press.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/silent_server.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Column;
using testing::Engine;
using testing::Exec;
using testing::Scalar;
using testing::TestDatabase;

TEST(NumberPlaceholdersTest, NumbersThePlaceholdersOutsideConstantsNamesAndComments) {
  struct Case {
    const char* name;
    const char* sql;
    const char* expected;
    int placeholders;
  };
  const Case cases[] = {
      {"plain", "SELECT a FROM t WHERE b = ? AND c = ?", "SELECT a FROM t WHERE b = $1 AND c = $2", 2},
      {"none", "SELECT 1", "SELECT 1", 0},
      {"ten and more", "VALUES (?,?,?,?,?,?,?,?,?,?,?)", "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11)", 11},
      {"in a string", "SELECT '?', ? FROM t", "SELECT '?', $1 FROM t", 1},
      {"doubled quote", "SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1", 1},
      {"escape string", "SELECT E'\\' ?', ?", "SELECT E'\\' ?', $1", 1},
      {"quoted name", "SELECT \"a?\"\"b?\" FROM t WHERE x = ?", "SELECT \"a?\"\"b?\" FROM t WHERE x = $1", 1},
      {"line comment", "SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
      {"nested block comment", "SELECT /* a /* b? */ c? */ ?", "SELECT /* a /* b? */ c? */ $1", 1},
      {"dollar quoted", "SELECT $$?$$, $tag$ it's ? $tag$, ?", "SELECT $$?$$, $tag$ it's ? $tag$, $1", 1},
      {"dollar inside a name", "SELECT a$b$, ?", "SELECT a$b$, $1", 1},
      {"unclosed string", "SELECT ?, '?", "SELECT $1, '?", 1},
  };
  for (const Case& c : cases) {
    const NumberedStatement numbered = NumberPlaceholders(c.sql);
    EXPECT_EQ(numbered.sql, c.expected) << c.name;
    EXPECT_EQ(numbered.placeholders, c.placeholders) << c.name;
  }
}

TEST(RedactedUrlTest, ShowsTheUrlWithoutItsPasswordAndScrubsMessages) {
  struct Case {
    const char* url;
    const char* shown;
    std::vector<std::string> secrets;  // every spelling that must never appear
  };
  const Case cases[] = {
      {"postgresql://ann:secret@db.example:5433/ledger?sslmode=require",
       "postgresql://ann@db.example:5433/ledger?sslmode=require", {"secret"}},
      {"postgres://ann:s%40cr%3At@db/ledger", "postgres://ann@db/ledger", {"s%40cr%3At", "s@cr:t"}},
      {"postgresql://ann@db/ledger?password=hunter2&connect_timeout=3",
       "postgresql://ann@db/ledger?connect_timeout=3", {"hunter2"}},
      {"postgresql:///ledger?host=/tmp/s&pass%77ord=pw%21x", "postgresql:///ledger?host=/tmp/s", {"pw%21x", "pw!x"}},
      {"postgresql://:only@db/x", "postgresql://@db/x", {"only"}},
      {"postgresql:///ledger?host=/run/postgresql", "postgresql:///ledger?host=/run/postgresql", {}},
      // An '@' after the first '/' is no user part, for the driver as here.
      {"postgresql://db/ledger@x", "postgresql://db/ledger@x", {}},
  };
  for (const Case& c : cases) {
    const RedactedUrl url(c.url);
    EXPECT_EQ(url.text(), c.shown) << c.url;
    std::string message = std::string("invalid URI \"") + c.url + "\"";
    for (const std::string& secret : c.secrets) message += ", token \"" + secret + "\"";
    const std::string scrubbed = url.Scrub(message);
    EXPECT_THAT(scrubbed, HasSubstr(c.shown)) << c.url;
    for (const std::string& secret : c.secrets) EXPECT_THAT(scrubbed, Not(HasSubstr(secret))) << c.url;
  }
}

// Sets an environment variable (or unsets it, for nullopt) for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string PercentEncodedPath(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '/' ? std::string("%2F") : std::string(1, c);
  return out;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A database of its own on the test server, a connection to it, and where
// the server listens.
class PostgresqlConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = TestDatabase::Create(Engine::kPostgresql);
    ASSERT_TRUE(created.ok()) << created.status().message();
    database_ = std::move(created).value();
    db_ = Connect();
    ASSERT_NE(db_, nullptr);
    socket_folder_ = Column(*db_, "SELECT current_setting('unix_socket_directories')").at(0);
    port_ = Column(*db_, "SELECT current_setting('port')").at(0);
    name_ = Column(*db_, "SELECT current_database()").at(0);
  }

  std::unique_ptr<Connection> Connect(int lock_timeout_ms = 200) {
    auto opened = database_->Connect(lock_timeout_ms);
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    return opened.ok() ? std::move(opened).value() : nullptr;
  }

  // The URL of this database for `user`, the socket folder given in the query.
  std::string UrlFor(const std::string& user) const {
    return "postgresql:///" + name_ + "?host=" + socket_folder_ + "&port=" + port_ + "&user=" + user;
  }

  std::unique_ptr<TestDatabase> database_;  // first: outlives the connections to it
  std::unique_ptr<Connection> db_;
  std::string socket_folder_, port_, name_;
};

TEST_F(PostgresqlConnectionTest, UrlFormsAndTheLibpqEnvironmentReachTheDatabase) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::pair<std::string, std::string>> environment;
  };
  const Case cases[] = {
      {"socket folder in the query", UrlFor("ys007"), {}},
      {"socket folder as the host, percent-encoded",
       "postgresql://ys007@" + PercentEncodedPath(socket_folder_) + ":" + port_ + "/" + name_, {}},
      {"postgres:// scheme", "postgres:///" + name_ + "?host=" + socket_folder_ + "&port=" + port_ + "&user=ys007", {}},
      {"all of it from the environment", "postgresql://",
       {{"PGHOST", socket_folder_}, {"PGPORT", port_}, {"PGUSER", "ys007"}, {"PGDATABASE", name_}}},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const auto& [name, value] : c.environment) environment.push_back(std::make_unique<ScopedEnvironment>(name, value));
    auto opened = PostgresqlConnection::Open(c.url, {});
    ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.status().message();
    EXPECT_EQ(Column(**opened, "SELECT current_database()"), std::vector<std::string>{name_}) << c.name;
    EXPECT_EQ((*opened)->Describe(), c.url) << c.name;
  }

  const auto rejected = PostgresqlConnection::Open("postgresql://ann:Sec%zzret@[::1/x", {});
  EXPECT_EQ(rejected.status().code(), Status::Code::kInvalidArgument);
  EXPECT_THAT(rejected.status().message(), HasSubstr("invalid PostgreSQL URL"));
  EXPECT_THAT(rejected.status().message(), Not(HasSubstr("Sec")));
}

TEST_F(PostgresqlConnectionTest, PasswordsComeFromTheUrlTheEnvironmentOrAPasswordFileAndAreNeverShown) {
  const std::string role = "ys007_pw_" + std::to_string(getpid());
  const std::string password = "Pw" + std::to_string(getpid()) + "-q9";
  Exec(*db_, "DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
  TempDir home;
  const std::string password_file = home.File(".pgpass").string();
  {
    std::ofstream file(password_file);
    file << "*:*:" << name_ << ":" << role << ":" << password << "\n";
  }
  chmod(password_file.c_str(), 0600);  // libpq ignores a password file that others may read
  const std::string socket_host = PercentEncodedPath(socket_folder_) + ":" + port_ + "/" + name_;
  const std::optional<std::string> none;

  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> pgpassword, pgpassfile, home;
    bool connects;
  };
  const Case cases[] = {
      {"in the URL", "postgresql://" + role + ":" + password + "@" + socket_host, none, none, none, true},
      {"as a URL parameter", UrlFor(role) + "&password=" + password, none, none, none, true},
      {"from PGPASSWORD", UrlFor(role), password, none, none, true},
      {"from PGPASSFILE", UrlFor(role), none, password_file, none, true},
      {"from ~/.pgpass", UrlFor(role), none, none, home.path().string(), true},
      {"wrong in the URL", "postgresql://" + role + ":not-" + password + "@" + socket_host, none, none, none, false},
      {"none at all", UrlFor(role), none, none, none, false},
  };
  for (const Case& c : cases) {
    const ScopedEnvironment pgpassword("PGPASSWORD", c.pgpassword);
    const ScopedEnvironment pgpassfile("PGPASSFILE", c.pgpassfile);
    const ScopedEnvironment home_folder("HOME", c.home ? c.home : std::optional<std::string>("/nonexistent"));
    auto opened = PostgresqlConnection::Open(c.url, {});
    EXPECT_EQ(opened.ok(), c.connects) << c.name << ": " << opened.status().message();
    if (opened.ok()) {
      EXPECT_EQ(Column(**opened, "SELECT current_user"), std::vector<std::string>{role}) << c.name;
      EXPECT_THAT((*opened)->Describe(), Not(HasSubstr(password))) << c.name;
    } else {
      EXPECT_THAT(opened.status().message(), HasSubstr("password")) << c.name;
      EXPECT_THAT(opened.status().message(), HasSubstr(RedactedUrl(c.url).text())) << c.name << ": names the URL";
      EXPECT_THAT(opened.status().message(), Not(HasSubstr(password))) << c.name;
    }
  }
  Exec(*db_, "DROP ROLE " + role);
}

TEST_F(PostgresqlConnectionTest, AServerThatNeverAnswersIsGivenUpInTime) {
  testing::SilentServer silent;
  ASSERT_TRUE(silent.listening());
  struct Case {
    const char* name;
    std::string url;
    std::optional<int> option;
    std::optional<std::string> environment;  // PGCONNECT_TIMEOUT
  };
  const Case cases[] = {
      {"the option", silent.url(), 1, std::nullopt},
      {"the URL's connect_timeout", silent.url() + "&connect_timeout=1", std::nullopt, std::nullopt},
      {"PGCONNECT_TIMEOUT", silent.url(), std::nullopt, "1"},
      {"the option over the URL's", silent.url() + "&connect_timeout=600", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const ScopedEnvironment timeout("PGCONNECT_TIMEOUT", c.environment);
    PostgresqlOptions options;
    options.connect_timeout_s = c.option;
    const auto start = std::chrono::steady_clock::now();
    auto opened = PostgresqlConnection::Open(c.url, options);
    const double seconds = SecondsSince(start);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_THAT(opened.status().message(), HasSubstr("no answer from the server within 1 second")) << c.name;
    EXPECT_THAT(opened.status().message(), HasSubstr(c.url)) << c.name;
    EXPECT_GE(seconds, 0.9) << c.name;
    EXPECT_LT(seconds, 3.0) << c.name;
  }

  // Nothing listening at all fails at once, with the driver's reason.
  TempDir empty;
  auto refused = PostgresqlConnection::Open("postgresql:///x?host=" + empty.path().string(), {});
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.status().message(), HasSubstr("No such file or directory"));
}

// What a column holds, as this backend reads it.
std::string Shown(const StoredValue& v) {
  switch (v.kind()) {
    case StoredValue::Kind::kNull: return "null";
    case StoredValue::Kind::kInteger: return "integer " + std::to_string(v.integer());
    case StoredValue::Kind::kReal: {
      std::ostringstream out;
      out.precision(17);
      out << "real " << v.real();
      return out.str();
    }
    case StoredValue::Kind::kText: return "text " + std::string(v.bytes());
    case StoredValue::Kind::kBlob: {
      std::string hex = "blob ";
      for (unsigned char byte : v.bytes()) {
        const char* digits = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
      }
      return hex;
    }
  }
  return "?";
}

TEST_F(PostgresqlConnectionTest, ValuesAreReadExactlyAndWrittenBackUnchanged) {
  struct Case {
    const char* type;
    const char* literal;
    const char* read;  // as Shown
  };
  const Case cases[] = {
      {"smallint", "-32768", "integer -32768"},
      {"integer", "2147483647", "integer 2147483647"},
      {"bigint", "-9223372036854775808", "integer -9223372036854775808"},
      {"real", "0.1", "real 0.10000000000000001"},
      {"double precision", "0.1", "real 0.10000000000000001"},
      {"double precision", "-1.7976931348623157e308", "real -1.7976931348623157e+308"},
      {"double precision", "'Infinity'", "real inf"},
      {"double precision", "1", "real 1"},
      {"boolean", "true", "integer 1"},
      {"boolean", "false", "integer 0"},
      {"bytea", "'\\x00ff0a'", "blob 00ff0a"},
      {"numeric(20,6)", "'12345678901234.123456'", "text 12345678901234.123456"},
      {"numeric(18,2)", "'-0.10'", "text -0.10"},
      {"numeric", "'0.000000000000000000000000000001'", "text 0.000000000000000000000000000001"},
      {"numeric", "'NaN'", "text NaN"},
      {"timestamp(6)", "'2024-02-29 23:59:59.999999'", "text 2024-02-29 23:59:59.999999"},
      {"timestamp", "'2026-11-30 08:00:00.000001'", "text 2026-11-30 08:00:00.000001"},
      {"timestamp", "'2026-11-30 08:00:00'", "text 2026-11-30 08:00:00"},
      {"date", "'2024-02-29'", "text 2024-02-29"},
      {"char(5)", "'ab'", "text ab"},
      {"char(5)", "' a  '", "text  a"},
      {"varchar(10)", "''", "text "},
      {"text", "'应收''账款 ?'", "text 应收'账款 ?"},
  };
  std::string columns, values, nulls, placeholders;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string sep = i == 0 ? "" : ", ";
    columns += sep + "c" + std::to_string(i) + " " + cases[i].type;
    values += sep + cases[i].literal;
    nulls += sep + "NULL";
    placeholders += sep + "?";
  }
  Exec(*db_, "CREATE TABLE v (n integer, " + columns + "); CREATE TABLE copied (n integer, " + columns + ");" +
                 "INSERT INTO v VALUES (1, " + values + "), (2, " + nulls + ");");

  std::vector<SharedRow> rows;
  auto read = db_->Prepare("SELECT * FROM v ORDER BY n");
  ASSERT_TRUE(read.ok()) << read.status().message();
  ASSERT_TRUE((*read)->Query({}, [&rows](SharedRow row) { rows.push_back(std::move(row)); }).ok());
  ASSERT_EQ(rows.size(), 2u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Shown(rows[0]->at(i + 1)), cases[i].read) << cases[i].type << " " << cases[i].literal;
    EXPECT_TRUE(rows[1]->at(i + 1).is_null()) << cases[i].type;
  }

  // Written back as read, every value is the same value.
  auto write = db_->Prepare("INSERT INTO copied VALUES (?, " + placeholders + ")");
  ASSERT_TRUE(write.ok()) << write.status().message();
  for (const SharedRow& row : rows) {
    std::vector<StoredValue> row_values;
    for (std::size_t c = 0; c < row->size(); ++c) row_values.push_back(row->at(c));
    auto written = (*write)->Execute(row_values);
    ASSERT_TRUE(written.ok()) << written.status().message();
  }
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM (SELECT * FROM v EXCEPT SELECT * FROM copied) AS differing"), 0);
  EXPECT_EQ(Column(*db_, "SELECT v::text FROM v ORDER BY n"), Column(*db_, "SELECT copied::text FROM copied ORDER BY n"));

  const StoredValue with_nul[] = {StoredValue::Integer(3), StoredValue::Text(std::string_view("a\0b", 3))};
  auto refused = (*db_->Prepare("INSERT INTO v (n, c21) VALUES (?, ?)"))->Execute(with_nul);
  EXPECT_EQ(refused.status().code(), Status::Code::kInvalidArgument);
  EXPECT_THAT(refused.status().message(), HasSubstr("NUL byte"));
}

TEST_F(PostgresqlConnectionTest, TextGoesByteForByteInTheDatabasesOwnEncoding) {
  auto created = TestDatabase::Create(Engine::kPostgresql, "EUC_CN");
  ASSERT_TRUE(created.ok()) << created.status().message();
  // A client that guessed would ask for this encoding, and the server would convert.
  const ScopedEnvironment client_encoding("PGCLIENTENCODING", "UTF8");
  auto opened = (*created)->Connect();
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Connection& db = **opened;
  EXPECT_EQ(Column(db, "SHOW client_encoding"), std::vector<std::string>{"EUC_CN"});

  const std::string euc_cn = "\xd3\xa6\xca\xd5\xd5\xcb\xbf\xee";  // 应收账款 in the database's encoding
  Exec(db, "CREATE TABLE t (c varchar(10))");
  const StoredValue text[] = {StoredValue::Text(euc_cn)};
  ASSERT_TRUE((*db.Prepare("INSERT INTO t VALUES (?)"))->Execute(text).ok());
  EXPECT_EQ(Column(db, "SELECT c FROM t"), std::vector<std::string>{euc_cn});
  EXPECT_EQ(Column(db, "SELECT length(c) || ' ' || octet_length(c) FROM t"), std::vector<std::string>{"4 8"})
      << "four characters of the database's encoding";
}

// Inserts key `k` into t, as one run.
Result<std::int64_t> InsertKey(Connection& db, const std::string& k) {
  auto statement = db.Prepare("INSERT INTO t (k) VALUES (?)");
  if (!statement.ok()) return statement.status();
  const StoredValue values[] = {StoredValue::Text(k)};
  return (*statement)->Execute(values);
}

// A read-only session, for looking at a database without touching it, can
// write nothing, inside a transaction or outside one.
TEST_F(PostgresqlConnectionTest, AReadOnlySessionWritesNothing) {
  Exec(*db_, "CREATE TABLE t (k text PRIMARY KEY); INSERT INTO t VALUES ('a')");
  PostgresqlOptions options;
  options.read_only = true;
  auto opened = PostgresqlConnection::Open(database_->url(), options);
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Connection& reader = **opened;
  EXPECT_THAT(InsertKey(reader, "b").status().message(), HasSubstr("read-only transaction"));
  ASSERT_TRUE(reader.Begin().ok());
  EXPECT_EQ(Column(reader, "SELECT k FROM t"), std::vector<std::string>{"a"});
  EXPECT_THAT(InsertKey(reader, "c").status().message(), HasSubstr("read-only transaction"));
  EXPECT_FALSE(reader.ExecuteScript("DELETE FROM t").ok());
  ASSERT_TRUE(reader.Rollback().ok());
  EXPECT_EQ(Column(*db_, "SELECT k FROM t"), std::vector<std::string>{"a"});
}

TEST_F(PostgresqlConnectionTest, AStatementTheDatabaseRejectsIsUndoneAloneAndTheTransactionGoesOn) {
  Exec(*db_, "CREATE TABLE t (k text PRIMARY KEY)");
  auto other = Connect();
  ASSERT_TRUE(db_->Begin().ok());
  ASSERT_TRUE(InsertKey(*db_, "a").ok());
  auto duplicate = InsertKey(*db_, "a");
  EXPECT_THAT(duplicate.status().message(), HasSubstr("duplicate key value"));
  EXPECT_TRUE(db_->InTransaction());
  EXPECT_FALSE(db_->Prepare("SELECT nosuch FROM t").ok());
  EXPECT_TRUE(db_->InTransaction());

  // A batch longer than one exchange whose run 1500 fails: none of it stays.
  auto insert = db_->Prepare("INSERT INTO t (k) VALUES (?)");
  ASSERT_TRUE(insert.ok());
  std::vector<std::string> keys;
  for (int i = 0; i < 2500; ++i) keys.push_back("k" + std::to_string(i));
  keys[1500] = "a";
  std::vector<std::size_t> judged;
  const auto bind = [&keys](std::size_t run, std::vector<StoredValue>& values) {
    values.push_back(StoredValue::Text(keys[run]));
  };
  const auto check = [&judged](std::size_t run, const Result<std::int64_t>& changed) {
    judged.push_back(run);
    if (!changed.ok()) return changed.status().WithContext("run " + std::to_string(run));
    return *changed == 1 ? Status::Ok() : Status::DatabaseError("not one row");
  };
  Status failed = (*insert)->ExecuteBatch(keys.size(), bind, check);
  EXPECT_THAT(failed.message(), HasSubstr("run 1500: duplicate key value"));
  ASSERT_EQ(judged.size(), 1501u) << "every run up to the failing one is judged, in order, and none after it";
  EXPECT_EQ(judged.back(), 1500u);
  EXPECT_TRUE(db_->InTransaction());

  keys[1500] = "k1500";
  judged.clear();
  ASSERT_TRUE((*insert)->ExecuteBatch(keys.size(), bind, check).ok());
  EXPECT_EQ(judged.size(), keys.size());

  // A run the database made but the check refuses undoes its batch as well.
  const std::vector<std::string> more = {"m0", "m1", "m2"};
  const Status refused = (*insert)->ExecuteBatch(
      more.size(), [&more](std::size_t run, std::vector<StoredValue>& values) { values.push_back(StoredValue::Text(more[run])); },
      [](std::size_t run, const Result<std::int64_t>&) {
        return run == 1 ? Status::DatabaseError("refused by the check") : Status::Ok();
      });
  EXPECT_THAT(refused.message(), HasSubstr("refused by the check"));
  EXPECT_TRUE(db_->InTransaction());
  ASSERT_TRUE(db_->Commit().ok());
  EXPECT_EQ(Scalar(*other, "SELECT count(*) FROM t"), 2501);
}

// Saves send their rows in groups (a DELETE over arrays of keys, an INSERT as
// a COPY); each run must still be judged as if it had gone alone: the run
// that fails, how, and that the runs before it were judged in order.
TEST_F(PostgresqlConnectionTest, GroupedSavesJudgeEveryRunAsIfItWentAlone) {
  Exec(*db_,
       "CREATE TABLE live (k varchar(20), n integer, v numeric(18,2), PRIMARY KEY (k, n));"
       "CREATE TABLE loose (k varchar(20), n integer, v numeric(18,2));"
       "CREATE TABLE history (k varchar(20), n integer, v numeric(18,2), UNIQUE (k, n));"
       "CREATE TABLE ruled (k varchar(20), n integer, v numeric(18,2));"
       "CREATE RULE diverted AS ON INSERT TO ruled WHERE NEW.k = 'diverted' DO INSTEAD NOTHING;"
       "CREATE FUNCTION skip_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
       "IF NEW.k = 'skip' THEN RETURN NULL; END IF; RETURN NEW; END $$;"
       "CREATE TRIGGER skipping BEFORE INSERT ON history FOR EACH ROW EXECUTE FUNCTION skip_row();"
       // How many statements the rows took, to tell groups from rows one by one.
       "CREATE TABLE statements (n integer);"
       "CREATE FUNCTION count_statement() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
       "INSERT INTO statements VALUES (1); RETURN NULL; END $$;"
       "INSERT INTO live SELECT 'r' || i, i, i / 100.0 FROM generate_series(0, 1199) i;"
       "INSERT INTO loose VALUES ('twice', 1, 0), ('twice', 1, 0), ('once', 2, 0);"
       "INSERT INTO history VALUES ('taken', 900, 0);"
       "CREATE TRIGGER counting_inserts AFTER INSERT ON history FOR EACH STATEMENT EXECUTE FUNCTION count_statement();"
       "CREATE TRIGGER counting_deletes AFTER DELETE ON live FOR EACH STATEMENT EXECUTE FUNCTION count_statement();");
  using Kind = Statement::RowWork::Kind;
  struct Run {
    std::string k;
    std::int64_t n;
  };
  struct Case {
    const char* name;
    Kind kind;
    const char* table;
    std::vector<Run> runs;
    std::optional<std::size_t> failing;  // the run that fails; none: every run succeeds
    const char* failure;
    std::int64_t statements = -1;          // that the rows took, when the table counts them
  };
  std::vector<Run> all;
  for (int i = 0; i < 1200; ++i) all.push_back({"r" + std::to_string(i), i});
  auto with = [&all](std::size_t at, Run run) {
    std::vector<Run> runs = all;
    runs[at] = std::move(run);
    return runs;
  };
  // What an array's text must quote, what COPY's text must escape, and empty
  // text, which is not null.
  const std::vector<Run> odd_rows = {{"a\"b\\c,{x} NULL", 1}, {"", 2},   {"plain", 3},
                                     {"t\tn\nr\rb\\", 4},    {"\\N", 5}, {"\\.", 6}};
  const Case cases[] = {
      {"every key deleted", Kind::kDeleteByKey, "live", all, std::nullopt, "", 3},
      {"a key in the second group is missing", Kind::kDeleteByKey, "live", with(700, {"gone", 700}), 700, "changed 0"},
      {"the same key twice", Kind::kDeleteByKey, "live", with(4, all[3]), 4, "changed 0"},
      {"a key that matches two rows", Kind::kDeleteByKey, "loose", {{"once", 2}, {"twice", 1}}, 1, "changed 2"},
      {"every row inserted", Kind::kInsert, "history", all, std::nullopt, "", 1},
      {"texts an array must quote and COPY escape", Kind::kInsert, "history", odd_rows, std::nullopt, "", 1},
      {"a duplicate in the second group", Kind::kInsert, "history", with(900, {"taken", 900}), 900,
       "duplicate key value"},
      {"a row a trigger drops", Kind::kInsert, "history", with(3, {"skip", 3}), 3, "changed 0"},
      // COPY applies no rule; the rows of a table with one go by INSERT.
      {"a row a rule diverts", Kind::kInsert, "ruled", with(5, {"diverted", 5}), 5, "changed 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_->Begin().ok());
    const bool deleting = c.kind == Kind::kDeleteByKey;
    auto statement = db_->Prepare(deleting ? std::string("DELETE FROM ") + c.table + " WHERE k = ? AND n = ?"
                                           : std::string("INSERT INTO ") + c.table + " (k, n, v) VALUES (?, ?, ?)");
    ASSERT_TRUE(statement.ok()) << statement.status().message();
    const Statement::RowWork work{c.kind, c.table,
                                  deleting ? std::vector<std::string>{"k", "n"} : std::vector<std::string>{"k", "n", "v"}};
    std::vector<std::size_t> judged;
    const Status s = (*statement)->ExecuteRowWork(
        work, c.runs.size(),
        [&](std::size_t run, std::vector<StoredValue>& values) {
          values.push_back(StoredValue::Text(c.runs[run].k));
          values.push_back(StoredValue::Integer(c.runs[run].n));
          if (!deleting) values.push_back(run % 2 ? StoredValue::Text("12.50") : StoredValue::Null());
        },
        [&](std::size_t run, const Result<std::int64_t>& changed) {
          judged.push_back(run);
          if (!changed.ok()) return changed.status().WithContext("run " + std::to_string(run));
          if (*changed == 1) return Status::Ok();
          return Status::DatabaseError("run " + std::to_string(run) + " changed " + std::to_string(*changed));
        });
    const std::size_t judged_runs = c.failing ? *c.failing + 1 : c.runs.size();
    ASSERT_EQ(judged.size(), judged_runs);
    for (std::size_t i = 0; i < judged.size(); ++i) ASSERT_EQ(judged[i], i) << "runs are judged in order";
    if (c.failing) {
      EXPECT_THAT(s.message(), HasSubstr("run " + std::to_string(*c.failing))) << s.message();
      EXPECT_THAT(s.message(), HasSubstr(c.failure));
      EXPECT_TRUE(db_->InTransaction()) << "the caller decides to roll back";
    } else {
      ASSERT_TRUE(s.ok()) << s.message();
      const std::string table = c.table;
      if (deleting) {
        EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM " + table), 0);
      } else {
        const std::size_t step = c.runs.size() > 10 ? 599 : 1;
        for (std::size_t run = 0; run < c.runs.size(); run += step) {
          const Run& r = c.runs[run];
          EXPECT_EQ(Column(*db_, "SELECT coalesce(v::text, 'null') FROM history WHERE k = '" + r.k + "' AND n = " +
                                     std::to_string(r.n))
                        .at(0),
                    run % 2 ? "12.50" : "null")
              << "run " << run;
        }
      }
    }
    if (c.statements >= 0) {
      EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM statements"), c.statements) << "the runs went in groups";
    }
    ASSERT_TRUE(db_->Rollback().ok());
  }
}

// Reads sent ahead in a pipeline: the rows of every run, in order, across
// exchanges; a run the server rejects stops them there, as its own read would
// have, and leaves the transaction aborted as that read would.
TEST_F(PostgresqlConnectionTest, QueryEachReadsEveryRunInOrderAndStopsAtTheRunThatFails) {
  auto divide = db_->Prepare("SELECT 100 / CAST(? AS integer), n FROM generate_series(1, 2) AS s(n)");
  ASSERT_TRUE(divide.ok()) << divide.status().message();
  const std::size_t runs = PostgresqlConnection::kRunsPerExchange + 500;
  for (const std::optional<std::size_t> failing : {std::optional<std::size_t>(), std::optional<std::size_t>(1200)}) {
    SCOPED_TRACE(failing ? "run 1200 divides by zero" : "every run succeeds");
    ASSERT_TRUE(db_->Begin().ok());
    std::vector<std::size_t> rows_of(runs, 0);
    std::size_t last_run = 0, read = 0;
    bool in_order = true;
    const Status s = (*divide)->QueryEach(
        runs,
        [&](std::size_t run, std::vector<StoredValue>& values) {
          values.push_back(StoredValue::Integer(failing && run == *failing ? 0 : 1));
        },
        [&](std::size_t run, SharedRow row) {
          in_order = in_order && run >= last_run && row->at(0).integer() == 100;
          last_run = run;
          ++rows_of[run];
        },
        read);
    EXPECT_TRUE(in_order);
    if (failing) {
      EXPECT_THAT(s.message(), HasSubstr("division by zero"));
      EXPECT_EQ(read, *failing);
      EXPECT_EQ(rows_of[*failing - 1], 2u);
      EXPECT_EQ(rows_of[*failing], 0u);
      EXPECT_FALSE(db_->InTransaction()) << "the server aborted the transaction";
    } else {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(read, runs);
      EXPECT_TRUE(std::all_of(rows_of.begin(), rows_of.end(), [](std::size_t n) { return n == 2; }));
    }
    ASSERT_TRUE(db_->Rollback().ok());
  }
}

// A group that gave up waiting for a row another connection holds must not
// wait the whole lock timeout again when its rows go one by one to name it.
TEST_F(PostgresqlConnectionTest, AGroupedSaveWaitsForALockedRowOnlyOnce) {
  constexpr int kLockTimeoutMs = 1500;
  auto run = Connect(kLockTimeoutMs);
  auto holder = Connect();
  Exec(*run, "CREATE TABLE live (k integer PRIMARY KEY); INSERT INTO live SELECT generate_series(0, 599)");
  Exec(*holder, "BEGIN; SELECT k FROM live WHERE k = 550 FOR UPDATE");
  ASSERT_TRUE(run->Begin().ok());
  auto remove = run->Prepare("DELETE FROM live WHERE k = ?");
  ASSERT_TRUE(remove.ok()) << remove.status().message();
  std::optional<std::size_t> failed;
  const auto started = std::chrono::steady_clock::now();
  const Status s = (*remove)->ExecuteRowWork(
      {Statement::RowWork::Kind::kDeleteByKey, "live", {"k"}}, 600,
      [](std::size_t i, std::vector<StoredValue>& values) {
        values.push_back(StoredValue::Integer(static_cast<std::int64_t>(i)));
      },
      [&failed](std::size_t i, const Result<std::int64_t>& changed) {
        if (!changed.ok()) failed = i;
        return changed.status();
      });
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_THAT(s.message(), HasSubstr("locked by another connection"));
  EXPECT_EQ(failed, std::optional<std::size_t>(550)) << "the failure is the locked row's";
  EXPECT_LT(waited.count(), 2 * kLockTimeoutMs) << "the lock was waited for twice";
  EXPECT_EQ(Column(*run, "SHOW lock_timeout").at(0), "1500ms") << "the run's own lock timeout is back";
  ASSERT_TRUE(run->Rollback().ok());
  ASSERT_TRUE(holder->Rollback().ok());
}

// Regression: on a table loaded and never analysed, with one more index
// (cgsh, ckjn), the planner was free to join a grouped DELETE's keys to the
// table by a hash or a merge over a walk of the table or that index, reading
// every row of the company for each group, so that a preview ran for minutes.
TEST_F(PostgresqlConnectionTest, AGroupedDeleteLooksUpEachKeyByTheKeysIndexWhateverTheStatistics) {
  Exec(*db_,
       "CREATE TABLE ledger (cgsh varchar(2) NOT NULL, ckmdm varchar(15) NOT NULL, ckjn varchar(4) NOT NULL, "
       "PRIMARY KEY (cgsh, ckmdm, ckjn)) WITH (autovacuum_enabled = false);"
       "INSERT INTO ledger SELECT '0' || (i % 4), 'A' || (i / 28), CAST(2020 + i / 4 % 7 AS varchar) "
       "FROM generate_series(0, 299999) i;"
       "CREATE INDEX ledger_cgsh_ckjn ON ledger (cgsh, ckjn);");
  // Index look-ups made dear, as a planner that guesses the table's rows may
  // find them: a hash or a merge over the whole table then looks cheaper.
  Exec(*db_, "SET random_page_cost = 100");
  const auto scans = [this] {
    return Column(*db_, "SELECT t.seq_scan || ' ' || p.idx_scan || ' ' || o.idx_scan FROM pg_stat_user_tables t, "
                        "pg_stat_user_indexes p, pg_stat_user_indexes o WHERE t.relname = 'ledger' AND "
                        "p.indexrelname = 'ledger_pkey' AND o.indexrelname = 'ledger_cgsh_ckjn'")
        .at(0);
  };
  const auto counts = [](const std::string& text) {
    std::istringstream in(text);
    std::int64_t seq = 0, key = 0, other = 0;
    in >> seq >> key >> other;
    return std::array<std::int64_t, 3>{seq, key, other};
  };
  Exec(*db_, "SELECT pg_stat_force_next_flush()");
  const std::array<std::int64_t, 3> before = counts(scans());

  constexpr std::size_t kRows = 1000;  // two groups
  ASSERT_TRUE(db_->Begin().ok());
  auto remove = db_->Prepare("DELETE FROM ledger WHERE cgsh = ? AND ckmdm = ? AND ckjn = ?");
  ASSERT_TRUE(remove.ok()) << remove.status().message();
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < kRows; ++i) keys.push_back("A" + std::to_string(i));  // of company 01, year 2021
  const Status s = (*remove)->ExecuteRowWork(
      {Statement::RowWork::Kind::kDeleteByKey, "ledger", {"cgsh", "ckmdm", "ckjn"}}, kRows,
      [&keys](std::size_t i, std::vector<StoredValue>& values) {
        values = {StoredValue::Text("01"), StoredValue::Text(keys[i]), StoredValue::Text("2021")};
      },
      [](std::size_t, const Result<std::int64_t>& changed) { return changed.status(); });
  ASSERT_TRUE(s.ok()) << s.message();
  Exec(*db_, "SELECT pg_stat_force_next_flush()");
  ASSERT_TRUE(db_->Commit().ok());
  Exec(*db_, "SELECT pg_stat_clear_snapshot()");
  const std::array<std::int64_t, 3> after = counts(scans());

  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM ledger WHERE cgsh = '01' AND ckjn = '2021'"),
            10715 - static_cast<std::int64_t>(kRows));
  EXPECT_EQ(after[0] - before[0], 0) << "the table was read whole";
  EXPECT_EQ(after[2] - before[2], 0) << "the index on (cgsh, ckjn) was walked";
  EXPECT_GE(after[1] - before[1], static_cast<std::int64_t>(kRows)) << "a key was not looked up by the key's index";
}

TEST_F(PostgresqlConnectionTest, AfterAnErrorNoSavepointCoversTheTransactionIsAbortedUntilRollback) {
  Exec(*db_, "CREATE TABLE t (k text PRIMARY KEY)");
  auto other = Connect();
  auto zero = db_->Prepare("SELECT 1 / (count(*) - count(*)) FROM t");
  ASSERT_TRUE(zero.ok());
  struct Case {
    const char* name;
    std::function<Status()> fail;  // an error that aborts the transaction
  };
  const Case cases[] = {
      {"a failed read", [&] { return (*zero)->Query({}, [](SharedRow) {}); }},
      {"a failed script", [&] { return db_->ExecuteScript("SELECT nosuch FROM t"); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(db_->Begin().ok()) << c.name;
    ASSERT_TRUE(InsertKey(*db_, "x").ok()) << c.name;
    EXPECT_FALSE(c.fail().ok()) << c.name;
    EXPECT_FALSE(db_->InTransaction()) << c.name << ": an aborted transaction counts as ended";

    // Every later statement fails as a statement, and so does the COMMIT.
    EXPECT_THAT(InsertKey(*db_, "y").status().message(), HasSubstr("current transaction is aborted")) << c.name;
    EXPECT_THAT((*zero)->Query({}, [](SharedRow) {}).message(), HasSubstr("current transaction is aborted")) << c.name;
    EXPECT_THAT(db_->Commit().message(), HasSubstr("rolled the transaction back instead of committing")) << c.name;
    EXPECT_FALSE(db_->InTransaction()) << c.name;
    EXPECT_TRUE(db_->Rollback().ok()) << c.name << ": nothing is left to roll back";
    EXPECT_EQ(Scalar(*other, "SELECT count(*) FROM t"), 0) << c.name;

    // The connection is fit for the next transaction.
    ASSERT_TRUE(db_->Begin().ok()) << c.name;
    ASSERT_TRUE(InsertKey(*db_, "z").ok()) << c.name;
    ASSERT_TRUE(db_->Commit().ok()) << c.name;
    EXPECT_EQ(Column(*other, "SELECT k FROM t"), std::vector<std::string>{"z"}) << c.name;
    Exec(*db_, "DELETE FROM t");
  }

  // Rolled back while aborted, the transaction ends the same way.
  ASSERT_TRUE(db_->Begin().ok());
  EXPECT_FALSE((*zero)->Query({}, [](SharedRow) {}).ok());
  EXPECT_TRUE(db_->Rollback().ok());
  EXPECT_TRUE(db_->Begin().ok());
  EXPECT_TRUE(db_->Rollback().ok());
}

// Regression: a statement made before another connection changed a column of
// its table failed in every later transaction ("cached plan must not change
// result type"), so each archive run after such a change failed until the
// connection was closed.
TEST_F(PostgresqlConnectionTest, StatementsMadeBeforeAnotherConnectionChangedTheirTableRunInLaterTransactions) {
  Exec(*db_, "CREATE TABLE t (k varchar(4), v integer)");
  auto other = Connect();
  auto read = db_->Prepare("SELECT k, v FROM t ORDER BY k");
  ASSERT_TRUE(read.ok()) << read.status().message();
  auto write = db_->Prepare("INSERT INTO t (k, v) VALUES (?, ?)");
  ASSERT_TRUE(write.ok()) << write.status().message();
  struct Case {
    const char* change;  // made by the other connection before the transaction
    const char* key;
    std::vector<std::string> rows;  // "k|v" after the transaction's insert
  };
  const Case cases[] = {
      {"", "a", {"a|1"}},
      {"ALTER TABLE t ALTER COLUMN k TYPE varchar(20)", "a longer key", {"a|1", "a longer key|2"}},
      {"ALTER TABLE t ALTER COLUMN v TYPE numeric(10,2)", "b", {"a|1.00", "a longer key|2.00", "b|3.00"}},
  };
  std::int64_t value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.change ? c.change : "no change");
    if (*c.change) Exec(*other, c.change);
    ASSERT_TRUE(db_->Begin().ok());
    const StoredValue row[] = {StoredValue::Text(c.key), StoredValue::Integer(++value)};
    auto written = (*write)->Execute(row);
    EXPECT_TRUE(written.ok()) << written.status().message();
    std::vector<std::string> rows;
    Status s = (*read)->Query({}, [&rows](SharedRow r) {
      const StoredValue v = r->at(1);
      rows.push_back(std::string(r->at(0).bytes()) + "|" +
                     (v.kind() == StoredValue::Kind::kInteger ? std::to_string(v.integer()) : std::string(v.bytes())));
    });
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(rows, c.rows);
    ASSERT_TRUE(db_->Commit().ok());
  }
}

TEST_F(PostgresqlConnectionTest, ARowAnotherConnectionChangedSinceTheReadIsNeverDeleted) {
  Exec(*db_, "CREATE TABLE t (k text PRIMARY KEY, v integer)");
  auto other = Connect();
  auto remove = db_->Prepare("DELETE FROM t WHERE k = ?");
  ASSERT_TRUE(remove.ok());
  struct Case {
    const char* name;
    const char* meanwhile;  // another connection, committed between the read and the delete
    const char* message;
  };
  const Case cases[] = {
      {"changed", "UPDATE t SET v = 99 WHERE k = 'a'", "another connection changed or deleted the row"},
      {"deleted", "DELETE FROM t WHERE k = 'a'", "another connection changed or deleted the row"},
      {"key changed", "UPDATE t SET k = 'a2' WHERE k = 'a'", "another connection changed or deleted the row"},
      {"locked, not committed", "BEGIN; UPDATE t SET v = 1 WHERE k = 'a'", "locked by another connection"},
  };
  for (const Case& c : cases) {
    Exec(*db_, "DELETE FROM t; INSERT INTO t VALUES ('a', 1), ('b', 2)");
    ASSERT_TRUE(db_->Begin().ok()) << c.name;
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM t"), 2) << c.name;  // the read that fixes what the run sees
    Exec(*other, c.meanwhile);

    const StoredValue a[] = {StoredValue::Text("a")}, b[] = {StoredValue::Text("b")};
    auto deleted = (*remove)->Execute(a);
    EXPECT_THAT(deleted.status().message(), HasSubstr(c.message)) << c.name;
    EXPECT_TRUE(db_->InTransaction()) << c.name;
    auto untouched = (*remove)->Execute(b);
    ASSERT_TRUE(untouched.ok()) << c.name << ": " << untouched.status().message();
    EXPECT_EQ(*untouched, 1) << c.name;
    ASSERT_TRUE(db_->Rollback().ok()) << c.name;
    ASSERT_TRUE(other->Rollback().ok()) << c.name;
  }
}

// The archive run while another connection works on the same rows: whatever
// the order, every row is archived exactly once or stays where it was.
class ConcurrentArchiveTest : public PostgresqlConnectionTest {
 protected:
  void SetUp() override {
    PostgresqlConnectionTest::SetUp();
    if (HasFatalFailure()) return;
    catalogue_ = testing::LoadBuiltInCatalogue();
    ASSERT_TRUE(catalogue_);
    Exec(*db_, SchemaScript(*catalogue_, SqlDialect::kPostgresql) + "INSERT INTO dzz001 VALUES ('01', '2026', '11');");
    std::string rows;
    for (const char* account : {"A1", "A2", "A3", "N1"}) {
      rows += "INSERT INTO DYS002 (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc, NQCYE1) VALUES ('01', '" + std::string(account) +
              "', '" + (account[0] == 'N' ? "2026" : "2024") + "', 'M', 'name', 1.25);";
    }
    Exec(*db_, rows);
  }

  std::int64_t Count(const std::string& table) { return Scalar(*db_, "SELECT count(*) FROM " + table); }

  std::unique_ptr<Catalogue> catalogue_;
};

TEST_F(ConcurrentArchiveTest, ARowChangedOrDeletedBetweenTheReadAndTheDeleteFailsTheRun) {
  struct Case {
    const char* name;
    const char* meanwhile;
    std::vector<std::string> a2_after;  // what stays live of the row the other connection touched
  };
  const Case cases[] = {
      {"changed", "UPDATE DYS002 SET NQCYE1 = 9.75 WHERE CKMDM = 'A2'", {"9.75"}},
      {"deleted", "DELETE FROM DYS002 WHERE CKMDM = 'A2'", {}},
  };
  for (const Case& c : cases) {
    Exec(*db_, "UPDATE DYS002 SET NQCYE1 = 1.25");
    auto other = Connect();
    testing::FaultyConnection run_connection(*db_);
    run_connection.set_before_first("DELETE FROM DYS002", [&] { Exec(*other, c.meanwhile); });

    testing::RunResult run = testing::PressOnce(run_connection, "01");

    EXPECT_EQ(run.outcome, ArchiveOutcome::kRolledBack) << c.name;
    EXPECT_EQ(run.messages, std::vector<std::string>{kArchiveFailed}) << c.name;
    EXPECT_THAT(::testing::PrintToString(run.diagnostics), HasSubstr("another connection changed or deleted"))
        << c.name;
    EXPECT_EQ(Count("DYS002ls"), 0) << c.name << ": nothing archived, least of all the stale row";
    EXPECT_EQ(Count("DYS002"), 3 + static_cast<std::int64_t>(c.a2_after.size())) << c.name;
    EXPECT_EQ(Column(*db_, "SELECT NQCYE1 FROM DYS002 WHERE CKMDM = 'A2'"), c.a2_after) << c.name;
  }
}

TEST_F(ConcurrentArchiveTest, ASecondRunForTheSameCompanyWaitsOrFailsAndNeverDuplicates) {
  struct Case {
    const char* name;
    const char* before;       // the first run's statement before which the second runs
    int second_lock_wait_ms;  // how long the second waits for the first's rows
    bool in_parallel;         // the second runs on a thread while the first goes on
    bool first_commits;
  };
  const Case cases[] = {
      {"the second commits between the first's read and its delete", "DELETE FROM DYS002", 200, false, false},
      // The read of the next step: the first has deleted its balances by then,
      // by their addresses inside the database or row by row.
      {"the second meets the first's deletions and gives up waiting", "FROM DYS005 ", 200, false, true},
      {"the second waits until the first commits, then fails", "FROM DYS005 ", 10000, true, true},
  };
  for (const Case& c : cases) {
    Exec(*db_, "INSERT INTO DYS002 SELECT * FROM DYS002ls; DELETE FROM DYS002ls;");
    auto second_connection = Connect(c.second_lock_wait_ms);
    std::optional<testing::RunResult> second;
    std::thread parallel;
    testing::FaultyConnection first_connection(*db_);
    first_connection.set_before_first(c.before, [&] {
      const auto run_second = [&] { second = testing::PressOnce(*second_connection, "01"); };
      if (!c.in_parallel) {
        run_second();
        return;
      }
      parallel = std::thread(run_second);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the second is waiting by now
    });

    const auto start = std::chrono::steady_clock::now();
    testing::RunResult first = testing::PressOnce(first_connection, "01");
    if (parallel.joinable()) parallel.join();

    ASSERT_TRUE(second.has_value()) << c.name;
    EXPECT_EQ(first.outcome == ArchiveOutcome::kCommitted, c.first_commits) << c.name;
    EXPECT_EQ(second->outcome == ArchiveOutcome::kCommitted, !c.first_commits) << c.name;
    EXPECT_EQ(Count("DYS002ls"), 3) << c.name << ": each row archived exactly once";
    EXPECT_EQ(Count("DYS002"), 1) << c.name;
    if (c.in_parallel) {
      EXPECT_GE(SecondsSince(start), 0.5) << c.name;
    }
  }
}

}  // namespace
}  // namespace ys007
