#include "tests/support/scratch_database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/demo_data.h"
#include "host/schema_script.h"
#include "platform/sqlite/sqlite_connection.h"
#include "tests/support/sql.h"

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

 private:
  std::filesystem::path path_;
};

}  // namespace

TestEngine SqliteEngine() {
  return {"Sqlite", [](const TempDir& dir, std::string_view name) -> std::unique_ptr<ScratchDatabase> {
            return std::make_unique<SqliteScratch>(dir.File(std::string(name) + ".sqlite"));
          }};
}

std::vector<TestEngine> TestEngines() { return {SqliteEngine()}; }

void FillWithDemo(const ScratchDatabase& db, const Catalogue& catalogue) {
  std::unique_ptr<Connection> connection = db.Connect();
  ASSERT_TRUE(connection);
  Exec(*connection, db.SchemaScript(catalogue));
  Status written = WriteDemoData(*connection, SqlDialect::kSqlite);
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
