/*
 * Builds the SQLite schema as one string: the fixed dzz001 statement first, then for each
 * catalogue definition a CREATE TABLE followed by its CREATE INDEX statements. CreateTable
 * assembles one definition's part and asks SqliteType for the type of its ordinary columns.
 * SchemaTables walks the catalogue in the same order, so its names line up with the tables the
 * script creates.
 */
#include "host/schema_script.h"

namespace ys007 {
namespace {

constexpr const char* kLedgerTable =
    "CREATE TABLE dzz001 (\n  cgsh CHAR(2) NOT NULL PRIMARY KEY,\n  cdqkjn CHAR(4),\n  cdqkjy CHAR(2)\n);\n";

std::string SqliteType(const ColumnType& type) {
  switch (type.kind()) {
    case ColumnType::Kind::kChar: return "CHAR(" + std::to_string(type.length()) + ")";
    case ColumnType::Kind::kDecimal: return "DECIMAL(18," + std::to_string(type.scale()) + ")";
    case ColumnType::Kind::kDateTime: return "DATETIME";
    case ColumnType::Kind::kInteger: return "INTEGER";
    case ColumnType::Kind::kFloat: return "FLOAT";
  }
  return "";
}

std::string CreateTable(const RowSetDefinition& d) {
  std::string sql = "CREATE TABLE " + d.table + " (\n";
  std::vector<std::string> keys;
  bool identity_key = false;
  for (const ColumnDefinition& c : d.columns) {
    sql += "  " + c.column_name + " ";
    if (c.identity) {
      sql += "INTEGER PRIMARY KEY";  // SQLite numbers such a column itself
      identity_key = true;
    } else {
      sql += SqliteType(c.type);
      if (c.key) sql += " NOT NULL";
    }
    sql += ",\n";
    if (c.key) keys.push_back(c.column_name);
  }
  if (identity_key) {
    // An identity column already carries its PRIMARY KEY, so no key clause follows, and SQLite
    // rejects a comma before the closing bracket.
    sql.erase(sql.size() - 2);  // the trailing ",\n"
    sql += "\n";
  } else {
    // Needs at least one key column; keys a and b, in column order, give "PRIMARY KEY (a, b)".
    sql += "  PRIMARY KEY (";
    for (std::size_t i = 0; i < keys.size(); ++i) sql += (i ? ", " : "") + keys[i];
    sql += ")\n";
  }
  sql += ");\n";
  for (const std::vector<std::string>& index : d.indexes) {
    // Table t with an index on a and b gives the name t_a_b and the column list "a, b".
    std::string name = d.table;
    std::string columns;
    for (std::size_t i = 0; i < index.size(); ++i) {
      name += "_" + index[i];
      columns += (i ? ", " : "") + index[i];
    }
    sql += "CREATE INDEX " + name + " ON " + d.table + " (" + columns + ");\n";
  }
  return sql;
}

}  // namespace

std::string SqliteSchemaScript(const Catalogue& catalogue) {
  std::string sql = kLedgerTable;
  for (const RowSetDefinition& d : catalogue.definitions()) sql += CreateTable(d);
  return sql;
}

std::vector<std::string> SchemaTables(const Catalogue& catalogue) {
  std::vector<std::string> tables = {"dzz001"};
  for (const RowSetDefinition& d : catalogue.definitions()) tables.push_back(d.table);
  return tables;
}

}  // namespace ys007
