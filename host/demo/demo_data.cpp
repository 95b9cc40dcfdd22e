#include "host/demo/demo_data.h"

#include <string>
#include <vector>

#include "host/demo/demo_rows.h"

namespace ys007 {
namespace {

// The INSERT of one table's rows; every row of a file has the same columns,
// so they share one prepared statement.
std::string InsertText(const DemoTable& table) {
  std::string sql = "INSERT INTO " + table.table + " (";
  std::string placeholders;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    sql += (i == 0 ? "" : ", ") + table.columns[i];
    placeholders += i == 0 ? "?" : ", ?";
  }
  return sql + ") VALUES (" + placeholders + ")";
}

Status WriteTable(Connection& connection, SqlDialect dialect, const DemoTable& table) {
  Result<Statement*> statement = connection.Prepare(InsertText(table));
  if (!statement.ok()) return statement.status().WithContext(table.table);
  std::vector<StoredValue> values;
  for (const DemoRow& row : table.rows) {
    if (row.only_on && *row.only_on != dialect) continue;
    values.clear();
    for (const DemoValue& value : row.values) values.push_back(value.stored());
    Result<std::int64_t> inserted = (*statement)->Execute(values);
    if (!inserted.ok()) return inserted.status().WithContext(table.table);
  }
  return Status::Ok();
}

// Writes every demo table; `written` gets the tables' names, in order.
Status WriteTables(Connection& connection, SqlDialect dialect, std::vector<std::string>& written) {
  for (const EmbeddedText& file : EmbeddedDemoTexts()) {
    Result<DemoTable> table = ParseDemoRows(file.file_name, file.text);
    if (!table.ok()) return table.status();
    if (Status status = WriteTable(connection, dialect, *table); !status.ok()) return status;
    written.push_back(table->table);
  }
  return Status::Ok();
}

}  // namespace

Status WriteDemoData(Connection& connection, SqlDialect dialect) {
  if (Status begun = connection.Begin(); !begun.ok()) return begun.WithContext("demo data");
  std::vector<std::string> tables;
  Status written = WriteTables(connection, dialect, tables);
  // A loaded PostgreSQL table has no planner statistics until it is analysed;
  // `ys007 check` warns of that, which a fresh demo should not give cause for.
  // Only the demo's own tables: a bare ANALYZE also analyses the catalogues
  // every database shares, and two at once may collide on their statistics.
  if (written.ok() && dialect == SqlDialect::kPostgresql) {
    std::string analyse = "ANALYZE ";
    for (const std::string& table : tables) analyse += (&table == &tables.front() ? "" : ", ") + table;
    written = connection.ExecuteScript(analyse).WithContext("analysing the demo tables");
  }
  if (written.ok()) written = connection.Commit().WithContext("committing the demo data");
  if (written.ok()) return written;
  // A demo filled halfway would make the archive's outcome unreadable, so
  // nothing of a failed attempt stays.
  Status rolled_back = connection.Rollback();
  if (!rolled_back.ok()) {
    return Status::DatabaseError(
        "demo data: " + written.message() + "; rolling back failed too: " + rolled_back.message(),
        written.database_code());
  }
  return written.WithContext("demo data");
}

}  // namespace ys007
