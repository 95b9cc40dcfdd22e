/*
 * Renders a database as text so that two of them can be compared. StoredRows turns each row of a
 * query into one string; WholeDatabase and LedgerTables list the tables and read each through it
 * into a map keyed by table name, and ExpectSameTables compares two such maps. Problems are
 * recorded as test failures without stopping the caller, so a failed read can leave a partial or
 * empty result.
 */
#include "tests/support/stored_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ys007::testing {

std::vector<std::string> StoredRows(Connection& db, const std::string& sql) {
  Result<Statement*> all = db.Prepare(sql);
  EXPECT_TRUE(all.ok()) << sql << ": " << all.status().message();
  std::vector<std::string> rows;
  if (!all.ok()) return rows;
  Status read = (*all)->Query({}, [&rows](SharedRow row) {
    std::string line;
    for (std::size_t c = 0; c < row->size(); ++c) {
      const StoredValue v = row->at(c);
      // The kind's number goes before the value, so the integer 1 and the text '1' give different
      // strings; a kind without a case below leaves nothing after the colon.
      line += "|" + std::to_string(static_cast<int>(v.kind())) + ":";
      switch (v.kind()) {
        case StoredValue::Kind::kInteger: line += std::to_string(v.integer()); break;
        case StoredValue::Kind::kReal: line += std::to_string(v.real()); break;
        case StoredValue::Kind::kText:
        case StoredValue::Kind::kBlob: line += std::string(v.bytes()); break;
        default: break;
      }
    }
    rows.push_back(std::move(line));
  });
  EXPECT_TRUE(read.ok()) << read.message();
  return rows;
}

std::map<std::string, std::vector<std::string>> WholeDatabase(Connection& db, Engine engine) {
  const bool sqlite = engine == Engine::kSqlite;
  std::map<std::string, std::vector<std::string>> tables;
  for (const std::string& name :
       StoredRows(db, sqlite ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                             : "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                               "current_schema() AND table_type = 'BASE TABLE'")) {
    // A name comes back as a rendered row, "|", its kind's number, ":" and the name. No colon can
    // come before that one, so cutting after the first leaves the whole name.
    const std::string table = name.substr(name.find(':') + 1);
    // The row's place is selected as its first value, so equal rows stored at different places
    // compare as different.
    tables[table] = StoredRows(db, sqlite ? "SELECT rowid, * FROM \"" + table + "\" ORDER BY rowid"
                                          : "SELECT CAST(ctid AS text), * FROM \"" + table + "\" ORDER BY ctid");
  }
  return tables;
}

std::map<std::string, std::vector<std::string>> LedgerTables(Connection& db, Engine engine) {
  const bool sqlite = engine == Engine::kSqlite;
  const auto value = [](const std::string& stored) { return stored.substr(stored.find(':') + 1); };
  std::map<std::string, std::vector<std::string>> tables;
  for (const std::string& name :
       StoredRows(db, sqlite ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                             : "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                               "current_schema() AND table_type = 'BASE TABLE'")) {
    const std::string table = value(name);
    // On SQLite the count of key columns rules out composite keys, whose first column also has pk
    // = 1.
    const std::vector<std::string> ids = StoredRows(
        db, sqlite ? "SELECT name FROM pragma_table_info('" + table +
                         "') WHERE pk = 1 AND upper(type) = 'INTEGER' AND (SELECT count(*) FROM pragma_table_info('" +
                         table + "') WHERE pk > 0) = 1"
                   : "SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() AND "
                     "table_name = '" + table + "' AND (column_default LIKE 'nextval(%' OR is_identity = 'YES')");
    std::vector<std::string> rows =
        StoredRows(db, "SELECT * FROM \"" + table + "\"" + (ids.empty() ? "" : " ORDER BY " + value(ids[0])));
    // Without an ORDER BY the engine may return rows in any order. Sorting the strings removes
    // that difference but keeps duplicates, so repeated rows still count.
    if (ids.empty()) std::sort(rows.begin(), rows.end());
    tables[table] = std::move(rows);
  }
  return tables;
}

void ExpectSameTables(const std::map<std::string, std::vector<std::string>>& tables,
                      const std::map<std::string, std::vector<std::string>>& expected, const std::string& what,
                      const std::string& expected_what, const std::string& context) {
  EXPECT_EQ(tables.size(), expected.size()) << context;
  // Only expected tables are looked up; an extra one in `tables` shows through the size check
  // alone.
  for (const auto& [table, stored] : expected) {
    const auto found = tables.find(table);
    if (found == tables.end()) {
      ADD_FAILURE() << context << ": no table " << table << " " << what;
      continue;
    }
    const std::vector<std::string>& rows = found->second;
    EXPECT_EQ(rows.size(), stored.size()) << context << ": " << table;
    const auto differ = std::mismatch(rows.begin(), rows.end(), stored.begin(), stored.end());
    // When one list is merely the start of the other, no pair differs and only the row count above
    // fails. Row numbers start at 0.
    if (differ.first != rows.end() && differ.second != stored.end()) {
      ADD_FAILURE() << context << ": " << table << " differs first at row " << (differ.first - rows.begin())
                    << "\n  " << what << ": " << *differ.first << "\n  " << expected_what << ": " << *differ.second;
    }
  }
}

}  // namespace ys007::testing
