// The CREATE statements of the tables the archive reads and writes, generated
// from the catalogue, in SQLite's dialect.
//
// Every definition's table gets its columns in definition order, its key from
// the update settings as PRIMARY KEY (an identity key becomes SQLite's
// auto-numbered INTEGER PRIMARY KEY) and the indexes its definition asks for;
// the host's ledger parameter table dzz001 comes first.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace ys007 {

std::string SqliteSchemaScript(const Catalogue& catalogue);

// Every table the schema creates, dzz001 first.
std::vector<std::string> SchemaTables(const Catalogue& catalogue);

}  // namespace ys007
