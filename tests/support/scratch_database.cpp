#include "tests/support/scratch_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "host/database_url.h"
#include "host/demo/demo_data.h"
#include "host/schema_script.h"
#include "platform/data/sqlite/sqlite_connection.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007::testing {
namespace {

// An SQLite file in the test's folder. A copy is a copy of the file: with no
// connection open there is no journal beside it to carry along.
class SqliteScratch final : public ScratchDatabase {
 public:
  explicit SqliteScratch(std::filesystem::path path) : path_(std::move(path)) {}

  std::unique_ptr<Connection> Connect(int busy_timeout_ms) const override {
    auto opened = SqliteConnection::Open(path_.string(), {.busy_timeout_ms = busy_timeout_ms, .create_if_missing = true});
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    if (!opened.ok()) return nullptr;
    // No test here cuts the power, so waiting for the disk at every commit
    // would only cost time; a killed process is still undone by the journal.
    Exec(**opened, "PRAGMA synchronous = OFF");
    return std::move(opened).value();
  }

  std::string Url() const override { return "sqlite:" + path_.string(); }

  void CopyFrom(const ScratchDatabase& other) override {
    const auto& from = dynamic_cast<const SqliteScratch&>(other);
    std::filesystem::copy_file(from.path_, path_, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path_.string() + "-journal");
  }

  void CopyRowsFrom(const ScratchDatabase& other, Connection& db) const override {
    std::string path = dynamic_cast<const SqliteScratch&>(other).path_.string();
    for (std::size_t at = path.find('\''); at != std::string::npos; at = path.find('\'', at + 2)) path.insert(at, "'");
    std::string script = "ATTACH '" + path + "' AS original; BEGIN;";
    for (const std::string& table : Tables(db)) {
      script += "DELETE FROM main.\"" + table + "\"; INSERT INTO main.\"" + table + "\" SELECT * FROM original.\"" +
                table + "\";";
    }
    Exec(db, script + "COMMIT; DETACH original;");
  }

  std::unique_ptr<ScratchDatabase> Sibling(std::string_view name) const override {
    return std::make_unique<SqliteScratch>(path_.parent_path() / (std::string(name) + ".sqlite"));
  }

  std::vector<std::string> Tables(Connection& db) const override {
    return Column(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  }

  std::string IntegrityProblems(Connection& db) const override {
    std::vector<std::string> lines = Column(db, "PRAGMA integrity_check");
    if (lines == std::vector<std::string>{"ok"}) return "";
    std::string problems;
    for (const std::string& line : lines) problems += line + "\n";
    return problems;
  }

  std::string SchemaScript(const Catalogue& catalogue) const override { return SqliteSchemaScript(catalogue); }
  SqlDialect dialect() const override { return SqlDialect::kSqlite; }

 private:
  std::filesystem::path path_;
};

// A statement on the test server itself, outside any database of a test
// (CREATE DATABASE runs in no transaction, so one statement at a time).
void OnServer(const std::string& sql) {
  Result<std::string> server = TestServerUrl();
  ASSERT_TRUE(server.ok()) << server.status().message();
  Result<std::unique_ptr<Connection>> admin = OpenDatabase(*server, {});
  ASSERT_TRUE(admin.ok()) << admin.status().message();
  Exec(**admin, sql);
}

// An SQL literal of a value as this backend read it, which the server takes
// as the column's type, as it takes a bound value.
std::string Literal(const StoredValue& v) {
  switch (v.kind()) {
    case StoredValue::Kind::kNull: return "NULL";
    case StoredValue::Kind::kInteger: return std::to_string(v.integer());
    case StoredValue::Kind::kReal: {
      char digits[32];
      std::snprintf(digits, sizeof digits, "%.17g", v.real());
      return std::string("'") + digits + "'";
    }
    case StoredValue::Kind::kText:
    case StoredValue::Kind::kBlob: break;
  }
  std::string quoted = "'";
  for (char c : v.bytes()) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// A database of its own on the PostgreSQL test server. A copy is made by the
// server from the original as a template, which no connection may be using
// then; every database here has amcheck for its check.
class PostgresqlScratch final : public ScratchDatabase {
 public:
  PostgresqlScratch() {
    auto created = TestDatabase::Create(Engine::kPostgresql);
    EXPECT_TRUE(created.ok()) << created.status().message();
    if (!created.ok()) return;
    database_ = std::move(created).value();
    if (std::unique_ptr<Connection> db = Connect(5000)) Exec(*db, "CREATE EXTENSION amcheck");
  }

  std::unique_ptr<Connection> Connect(int busy_timeout_ms) const override {
    if (!database_) return nullptr;
    auto opened = database_->Connect(busy_timeout_ms);
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    if (!opened.ok()) return nullptr;
    return std::move(opened).value();
  }

  std::string Url() const override { return database_ ? database_->url() : "postgresql://nowhere"; }

  void CopyFrom(const ScratchDatabase& other) override {
    const auto& from = dynamic_cast<const PostgresqlScratch&>(other);
    if (!database_ || !from.database_) return;
    OnServer("DROP DATABASE " + database_->name() + " WITH (FORCE)");
    OnServer("CREATE DATABASE " + database_->name() + " TEMPLATE " + from.database_->name());
  }

  void CopyRowsFrom(const ScratchDatabase& other, Connection& db) const override {
    std::unique_ptr<Connection> from = other.Connect(5000);
    if (!from) return;
    std::string script = "BEGIN;";
    for (const std::string& table : Tables(db)) {
      script += "DELETE FROM \"" + table + "\";";
      std::string values;
      Result<Statement*> all = from->Prepare("SELECT * FROM \"" + table + "\"");
      ASSERT_TRUE(all.ok()) << all.status().message();
      Status read = (*all)->Query({}, [&values](SharedRow row) {
        values += values.empty() ? "(" : ",(";
        for (std::size_t i = 0; i < row->size(); ++i) values += (i ? "," : "") + Literal(row->at(i));
        values += ")";
      });
      ASSERT_TRUE(read.ok()) << read.message();
      if (!values.empty()) script += "INSERT INTO \"" + table + "\" VALUES " + values + ";";
    }
    Exec(db, script + "COMMIT;");
  }

  std::unique_ptr<ScratchDatabase> Sibling(std::string_view) const override {
    return std::make_unique<PostgresqlScratch>();
  }

  std::vector<std::string> Tables(Connection& db) const override {
    return Column(db, "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename");
  }

  // Every B-tree index checked against its table, in one statement: its
  // entries in order, and every row of the table found in it.
  std::string IntegrityProblems(Connection& db) const override {
    Status checked = db.ExecuteScript(
        "SELECT bt_index_check(c.oid, true) FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am a ON "
        "a.oid = c.relam JOIN pg_namespace n ON n.oid = c.relnamespace WHERE a.amname = 'btree' AND n.nspname = "
        "'public'");
    return checked.ok() ? "" : checked.message();
  }

  std::string SchemaScript(const Catalogue& catalogue) const override {
    return ys007::SchemaScript(catalogue, SqlDialect::kPostgresql);
  }
  SqlDialect dialect() const override { return SqlDialect::kPostgresql; }

 private:
  std::unique_ptr<TestDatabase> database_;
};

}  // namespace

TestEngine PostgresqlEngine() {
  return {"Postgresql", [](const TempDir&, std::string_view) -> std::unique_ptr<ScratchDatabase> {
            return std::make_unique<PostgresqlScratch>();
          }};
}

TestEngine SqliteEngine() {
  return {"Sqlite", [](const TempDir& dir, std::string_view name) -> std::unique_ptr<ScratchDatabase> {
            return std::make_unique<SqliteScratch>(dir.File(std::string(name) + ".sqlite"));
          }};
}

std::vector<TestEngine> TestEngines() { return {SqliteEngine(), PostgresqlEngine()}; }

void FillWithDemo(const ScratchDatabase& db, const Catalogue& catalogue) {
  std::unique_ptr<Connection> connection = db.Connect();
  ASSERT_TRUE(connection);
  Exec(*connection, db.SchemaScript(catalogue));
  Status written = WriteDemoData(*connection, db.dialect());
  ASSERT_TRUE(written.ok()) << written.message();
}

void AddCopiesOfCompany(const ScratchDatabase& db, const Catalogue& catalogue, const std::string& company, int copies) {
  // Each live table of the run and the column that tells its copies apart.
  const std::pair<const char*, const char*> tables[] = {
      {"d_ys007_dys002", "ckmdm"}, {"d_ys007_dys005", "cpjh"},  {"d_ys007_dys021", "cpjh"},
      {"d_ys007_dys013", "cfph"},  {"d_ys007_dys008", "cfph"},  {"d_ys007_dys014", "cfph"},
      {"d_ys007_dys015", "cmxdm"}, {"d_ys007_dys016", "cmxdm"}, {"d_ys007_dys009", "chppjh"},
      {"d_ys007_dys017", "cpjh"},  {"d_ys007_dys018", "cpjh"},  {"d_ys007_dys020", "ckhdm"},
  };
  std::unique_ptr<Connection> connection = db.Connect();
  ASSERT_TRUE(connection);
  std::string script = "BEGIN;";
  for (const auto& [name, varied] : tables) {
    const RowSetDefinition* d = catalogue.Find(name);
    ASSERT_TRUE(d) << name;
    if (db.dialect() == SqlDialect::kPostgresql) {
      const RowSetDefinition* history = catalogue.Find(std::string(name) + "ls");
      ASSERT_TRUE(history) << name;
      for (const RowSetDefinition* widened : {d, history}) {
        script += "ALTER TABLE " + widened->table + " ALTER COLUMN " + varied + " TYPE VARCHAR(40);";
      }
    }
    std::string columns, values;
    for (const ColumnDefinition& c : d->columns) {
      if (c.identity) continue;  // the database numbers the copies
      columns += (columns.empty() ? "" : ", ") + c.column_name;
      values += (values.empty() ? "" : ", ") + ("t." + c.column_name) + (c.name == varied ? " || '#' || n.i" : "");
    }
    script += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(copies) +
              ") INSERT INTO " + d->table + " (" + columns + ") SELECT " + values + " FROM " + d->table +
              " t, n WHERE t.CGSH = '" + company + "';";
  }
  Exec(*connection, script + "COMMIT;");
}

}  // namespace ys007::testing
