// Every value of a database as stored, with its storage class, row by row:
// what the tests compare when two ways of archiving must leave the same
// tables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/data/database.h"
#include "tests/support/test_database.h"

namespace ys007::testing {

// Every value `sql` reads as stored, with its storage class, row by row.
std::vector<std::string> StoredRows(Connection& db, const std::string& sql);

// Every table of the database, each row with its id (SQLite's rowid, or the
// place PostgreSQL stored it at) and every value as stored, in the order of
// the ids.
std::map<std::string, std::vector<std::string>> WholeDatabase(Connection& db, Engine engine);

// Every table of the database as the ledger sees it: a table with an id the
// database generates in the order of that id, any other as the sorted list
// of its rows (where it stored them is no value of the ledger's).
std::map<std::string, std::vector<std::string>> LedgerTables(Connection& db, Engine engine);

// Adds a failure naming the first row where `tables` and `expected` differ,
// table by table; `what` and `expected_what` name the two sides.
void ExpectSameTables(const std::map<std::string, std::vector<std::string>>& tables,
                      const std::map<std::string, std::vector<std::string>>& expected, const std::string& what,
                      const std::string& expected_what, const std::string& context);

}  // namespace ys007::testing
