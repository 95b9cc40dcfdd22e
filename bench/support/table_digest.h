// TableDigest: an order-free digest of a table's rows, to tell whether two
// databases hold the same rows without sorting or holding either table.
//
// Every row is hashed over its stored values (storage class and bytes, in
// column order); the digest keeps the number of rows and the sum and the
// exclusive or of the row hashes, so two tables with the same rows in any
// order have equal digests, and a row missing, added, duplicated or changed
// in any value changes the digest but for a chance of about 2^-64.
//
// Identity columns of history tables are left out: the history table numbers
// the rows it receives in the order they arrive, and two correct archives may
// insert in different orders.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007::bench {

struct TableDigest {
  std::string table;
  std::int64_t rows = 0;
  std::uint64_t sum = 0;
  std::uint64_t exclusive_or = 0;

  bool SameRows(const TableDigest& other) const {
    return rows == other.rows && sum == other.sum && exclusive_or == other.exclusive_or;
  }
};

// Reads every row of `table`, leaving out the columns named in `ignored`.
Result<TableDigest> DigestTable(Connection& connection, const std::string& table, std::span<const std::string> ignored);

struct TableComparison {
  std::vector<std::string> tables;       // compared
  std::vector<TableDigest> differing_a;  // the tables whose rows differ, as found in a
  std::vector<TableDigest> differing_b;  // and in b
  bool same() const { return differing_a.empty(); }
};

// Compares the given tables of two databases.
Result<TableComparison> CompareTables(Connection& a, Connection& b, const Catalogue& catalogue,
                                      std::span<const std::string> tables);

}  // namespace ys007::bench
