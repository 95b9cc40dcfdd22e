/*
 * Assembles a script as text and executes none of it. The column layout comes from the catalogue's
 * two balance definitions, passed through one type mapping that the audit table shares. The order
 * of the parts matters: the history table and the audit table are created before the trigger that
 * links them.
 */
#include "bench/support/wide_ledger.h"

#include <optional>

namespace ys007::bench {
namespace {

constexpr const char* kAuditTable = "DYS002ls_audit";
// What the audit keeps of each row: the key, and the opening balance, so that
// a row copied with another amount shows in the audit too.
constexpr const char* kAuditedColumns[] = {"cgsh", "ckmdm", "ckjn", "cmxkm", "cmxkmmc", "nqcye1"};

// CKJN is tested first, so it becomes TEXT whatever type its definition gives. A char of length 2
// becomes CHAR(2) on SQLite but VARCHAR(2) on PostgreSQL, where CHAR would pad shorter values with
// blanks.
std::string LaidOutType(const ColumnDefinition& c, SqlDialect dialect) {
  const bool sqlite = dialect == SqlDialect::kSqlite;
  if (SameName(c.name, "ckjn")) return "TEXT";
  switch (c.type.kind()) {
    case ColumnType::Kind::kDecimal:
    case ColumnType::Kind::kFloat:
      return sqlite ? "REAL" : "DOUBLE PRECISION";
    case ColumnType::Kind::kChar:
      return (sqlite ? "CHAR(" : "VARCHAR(") + std::to_string(c.type.length()) + ")";
    case ColumnType::Kind::kDateTime:
      return sqlite ? "DATETIME" : "TIMESTAMP(6)";
    case ColumnType::Kind::kInteger:
      return "INTEGER";
  }
  return "";
}

// The DROP has no IF EXISTS, so the table must already be there. Each column line can end in a
// comma because the PRIMARY KEY clause follows; the definition must mark at least one key column,
// or that clause would be empty.
std::string CreateBalanceTable(const RowSetDefinition& d, SqlDialect dialect) {
  std::string sql = "DROP TABLE " + d.table + ";\nCREATE TABLE " + d.table + " (\n";
  std::string key;
  for (const ColumnDefinition& c : d.columns) {
    sql += "  " + c.column_name + " " + LaidOutType(c, dialect) + (c.key ? " NOT NULL" : "") + ",\n";
    if (c.key) key += (key.empty() ? "" : ", ") + c.column_name;
  }
  return sql + "  PRIMARY KEY (" + key + ")\n);\n";
}

// The audit table gets no key or NOT NULL, so inserting the same ledger key twice at different
// times leaves two audit rows.
std::string AuditTable(const RowSetDefinition& history, SqlDialect dialect) {
  std::string sql = std::string("CREATE TABLE ") + kAuditTable + " (\n";
  std::string columns, values;
  for (const char* name : kAuditedColumns) {
    std::optional<std::size_t> i = history.ColumnIndex(name);
    // A name the definition lacks is skipped in all three texts, which keeps the column list and
    // the NEW values in step.
    if (!i) continue;
    const ColumnDefinition& c = history.columns[*i];
    sql += std::string(columns.empty() ? "" : ",\n") + "  " + c.column_name + " " + LaidOutType(c, dialect);
    columns += (columns.empty() ? "" : ", ") + c.column_name;
    values += (values.empty() ? "" : ", ") + ("NEW." + c.column_name);
  }
  sql += "\n);\n";
  const std::string insert = std::string("INSERT INTO ") + kAuditTable + " (" + columns + ") VALUES (" + values + ");";
  if (dialect == SqlDialect::kSqlite) {
    return sql + "CREATE TRIGGER DYS002ls_audit_insert AFTER INSERT ON " + history.table +
           " FOR EACH ROW BEGIN " + insert + " END;\n";
  }
  // A PostgreSQL trigger calls a function, which must exist first. The result of an AFTER row
  // trigger is ignored, so RETURN NULL does not suppress the inserted row.
  return sql + "CREATE FUNCTION dys002ls_audit_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + insert +
         " RETURN NULL; END $$;\nCREATE TRIGGER DYS002ls_audit_insert AFTER INSERT ON " + history.table +
         " FOR EACH ROW EXECUTE FUNCTION dys002ls_audit_row();\n";
}

}  // namespace

Result<std::string> WideLedgerScript(const Catalogue& catalogue, SqlDialect dialect) {
  const RowSetDefinition* live = catalogue.Find("d_ys007_dys002");
  const RowSetDefinition* history = catalogue.Find("d_ys007_dys002ls");
  if (live == nullptr || history == nullptr) return Status::NotFound("the catalogue has no balance definitions");
  return CreateBalanceTable(*live, dialect) + CreateBalanceTable(*history, dialect) + AuditTable(*history, dialect);
}

std::vector<std::string> WideLedgerTables() { return {kAuditTable}; }

}  // namespace ys007::bench
