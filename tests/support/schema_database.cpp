/*
 * Prepares the database, connection and catalogue that a test of either engine starts from.
 * OpenDatabase calls OpenEmptyDatabase first, then sends schema and seed as one script over the
 * new connection. UntypedTable stands apart: it returns SQL text and runs nothing.
 */
#include "tests/support/schema_database.h"

#include "tests/support/built_in_catalogue.h"
#include "tests/support/sql.h"

namespace ys007::testing {

SqlDialect DialectOf(Engine engine) {
  return engine == Engine::kSqlite ? SqlDialect::kSqlite : SqlDialect::kPostgresql;
}

std::string UntypedTable(Engine engine, const RowSetDefinition& d) {
  auto loose = [](const ColumnType& type) {
    switch (type.kind()) {
      case ColumnType::Kind::kChar: return " TEXT";
      case ColumnType::Kind::kDateTime: return " TIMESTAMP";
      default: return " NUMERIC";
    }
  };
  const bool sqlite = engine == Engine::kSqlite;
  std::string columns, keys;
  for (const ColumnDefinition& c : d.columns) {
    columns += c.column_name + (sqlite ? "" : loose(c.type)) + ", ";
    // At least one key column is needed, since neither engine accepts an empty key list. Text key
    // a and number b give "a TEXT, b NUMERIC, UNIQUE (a)" on PostgreSQL.
    if (c.key) keys += (keys.empty() ? "" : ", ") + c.column_name;
  }
  return "CREATE TABLE " + d.table + " (" + columns + (sqlite ? "PRIMARY KEY (" : "UNIQUE (") + keys + "));\n";
}

void SchemaDatabaseTest::OpenDatabase(const std::string& seed, const std::string& encoding) {
  // A failure ends this function too, before the null db_ is dereferenced.
  ASSERT_NO_FATAL_FAILURE(OpenEmptyDatabase(encoding));
  // One transaction: SQLite would otherwise sync its file once for each table.
  Exec(*db_, "BEGIN;" + SchemaScript(*catalogue_, DialectOf(engine())) + seed + "COMMIT;");
}

void SchemaDatabaseTest::OpenEmptyDatabase(const std::string& encoding) {
  // The old connection closes before its database is removed.
  db_.reset();
  database_.reset();
  auto created = TestDatabase::Create(engine(), encoding);
  ASSERT_TRUE(created.ok()) << created.status().message();
  database_ = std::move(created).value();
  auto opened = database_->Connect();
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  db_ = std::move(opened).value();
  if (!catalogue_) {
    catalogue_ = LoadBuiltInCatalogue();
    ASSERT_TRUE(catalogue_);
  }
}

}  // namespace ys007::testing
