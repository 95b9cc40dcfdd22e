/*
 * Builds the SQL text that prepares an empty ledger, and later reads PostgreSQL's own catalogues
 * back to list what the planner has learnt. Both functions walk SchemaTables(catalogue), so the
 * check looks at the same tables the script alters. The script is only returned, and running it is
 * left to the caller.
 */
#include "bench/support/never_analysed.h"

#include "host/schema_script.h"

namespace ys007::bench {

std::string NeverAnalysedSetupScript(const Catalogue& catalogue) {
  std::string sql;
  for (const std::string& table : SchemaTables(catalogue)) {
    sql += "ALTER TABLE " + table + " SET (autovacuum_enabled = false, toast.autovacuum_enabled = false);\n";
  }
  return sql + CreateIndexStatement("DYS002", {"CGSH", "CKJN"}) + "\n";
}

Result<std::vector<std::string>> PlannerKnowledgeOf(Connection& db, const Catalogue& catalogue) {
  // to_regclass folds the name as the schema's unquoted names were folded.
  Result<Statement*> known = db.Prepare(
      "SELECT (SELECT count(*) FROM pg_stats s WHERE s.schemaname = n.nspname AND s.tablename = c.relname), "
      "CAST(c.reltuples AS bigint), "
      "CASE WHEN c.reloptions @> ARRAY['autovacuum_enabled=false'] THEN 0 ELSE 1 END "
      "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = to_regclass(?)");
  if (!known.ok()) return known.status();
  std::vector<std::string> found;
  for (const std::string& table : SchemaTables(catalogue)) {
    // to_regclass gives null for a name it cannot find, so such a table yields no row and this
    // flag stays false.
    bool exists = false;
    const StoredValue name[] = {StoredValue::Text(table)};
    Status read = (*known)->Query(name, [&](SharedRow row) {
      exists = true;
      if (const std::int64_t columns = row->at(0).integer(); columns > 0) {
        found.push_back(table + ": " + std::to_string(columns) + " columns with statistics");
      }
      // Zero counts as knowledge too: only a negative count means that nothing has counted the
      // table yet.
      if (const std::int64_t rows = row->at(1).integer(); rows >= 0) {
        found.push_back(table + ": a row count of " + std::to_string(rows) + " in pg_class");
      }
      // A table without options has null reloptions, so the CASE falls through to 1 and the table
      // is reported.
      if (row->at(2).integer() != 0) found.push_back(table + ": autovacuum on");
    });
    if (!read.ok()) return read;
    if (!exists) found.push_back(table + ": no such table");
  }
  return found;
}

}  // namespace ys007::bench
