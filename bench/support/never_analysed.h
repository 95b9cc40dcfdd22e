// A ledger on PostgreSQL as a bulk load leaves it before anybody analyses it,
// with the extra index a site often adds: the planner then knows nothing of
// the tables but their size on disk, and may take a large table for a small
// one.
//
// A database made from another as its template carries the template's
// statistics, its row counts in pg_class and its table options, so copies of
// a template prepared this way stay never analysed. The preparation must come
// before the first row goes in:
//
//   autovacuum   off for every table and its toast table, or an autoanalyze
//                after the load's commit (or a run's) adds statistics
//   the index    DYS002 (CGSH, CKJN), made on the empty table: CREATE INDEX
//                on a loaded table writes the table's row count to pg_class
//                as VACUUM does
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007::bench {

// The statements that prepare a new schema, still without rows, on PostgreSQL.
std::string NeverAnalysedSetupScript(const Catalogue& catalogue);

// Whatever in `db` tells the planner more than a never-analysed ledger would,
// one line per table and fault ("DYS002: 12 columns with statistics"); empty
// when there is nothing. Looks at every table of the schema: column
// statistics (pg_stats), a row count in pg_class (-1 until a VACUUM, ANALYZE
// or CREATE INDEX sets it) and autovacuum left on.
Result<std::vector<std::string>> PlannerKnowledgeOf(Connection& db, const Catalogue& catalogue);

}  // namespace ys007::bench
