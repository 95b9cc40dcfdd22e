// The wide ledger: the balance tables as a site laid them out itself, with a
// database administrator's audit trigger, rather than as the schema script
// lays them out.
//
//   table            layout
//   DYS002,          the definitions' 49 columns in their order: the 42 amounts in binary floating
//   DYS002ls         point (REAL on SQLite, DOUBLE PRECISION on PostgreSQL), the accounting year
//                    CKJN as TEXT, the other texts and the date as the schema script writes them;
//                    PRIMARY KEY on the five key columns (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc)
//   DYS002ls_audit   one row for each row inserted into DYS002ls: its key and opening balance,
//                    written by an AFTER INSERT ... FOR EACH ROW trigger on DYS002ls
//
// The audit rows carry no time or number of their own, so two correct
// archives of the same ledger leave the same audit rows whatever the order
// they insert in; the benchmark compares that table too. The trigger names
// neither table of the pair, so the archive's balance moves stay in the
// database on SQLite too (RowMover::SetAddress); the moves by address of its
// row path still refuse a table with a trigger.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/values/status.h"

namespace ys007::bench {

// The statements that turn a new schema, still without rows, into the wide
// ledger's: they replace DYS002 and DYS002ls and add the audit table and its
// trigger. Fails when the catalogue lacks the balance definitions.
Result<std::string> WideLedgerScript(const Catalogue& catalogue, SqlDialect dialect);

// The tables the wide ledger has besides the schema's.
std::vector<std::string> WideLedgerTables();

}  // namespace ys007::bench
