/*
 * Reduces a table to a row count and two combined hashes, so that the same table in two databases
 * can be compared without sorting or holding its rows. Each row is hashed by itself and the hashes
 * are merged by sum and exclusive or, which makes the order of reading irrelevant. The comparison
 * leaves out identity columns of history tables, whose numbers depend on the order of insertion.
 */
#include "bench/support/table_digest.h"

#include <algorithm>

namespace ys007::bench {
namespace {

constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

// Continues from the hash passed in, so successive calls act like one call over the joined bytes.
void Feed(std::uint64_t& h, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= kFnvPrime;
  }
}

// FNV-1a spreads poorly in its high bits; the finaliser makes each row's hash
// fit to be summed.
std::uint64_t Finalised(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Columns count by position, so both tables need the same column order. The kind goes in first,
// which keeps a null, the integer 1 and the text "1" apart. Numbers are fed as they lie in memory,
// so digests are comparable only between machines with the same byte order.
std::uint64_t RowHash(const Row& row, const std::vector<bool>& skip) {
  std::uint64_t h = kFnvOffset;
  for (std::size_t c = 0; c < row.size(); ++c) {
    // The size test lets a short or empty skip list mean that the remaining columns count.
    if (c < skip.size() && skip[c]) continue;
    const StoredValue v = row.at(c);
    const auto kind = static_cast<unsigned char>(v.kind());
    Feed(h, &kind, 1);
    switch (v.kind()) {
      case StoredValue::Kind::kNull:
        break;
      case StoredValue::Kind::kInteger: {
        const std::int64_t i = v.integer();
        Feed(h, &i, sizeof i);
        break;
      }
      case StoredValue::Kind::kReal: {
        const double d = v.real();
        Feed(h, &d, sizeof d);
        break;
      }
      case StoredValue::Kind::kText:
      case StoredValue::Kind::kBlob: {
        const std::uint64_t size = v.bytes().size();
        Feed(h, &size, sizeof size);  // so that "ab","c" and "a","bc" differ
        Feed(h, v.bytes().data(), v.bytes().size());
        break;
      }
    }
  }
  return Finalised(h);
}

// The identity columns of the history definitions that write `table`.
std::vector<std::string> IgnoredColumns(const Catalogue& catalogue, const std::string& table) {
  std::vector<std::string> ignored;
  for (const RowSetDefinition& d : catalogue.definitions()) {
    if (!d.name.ends_with("ls") || !SameName(d.update_table, table)) continue;
    for (const ColumnDefinition& c : d.columns) {
      if (c.identity) ignored.push_back(c.column_name);
    }
  }
  return ignored;
}

}  // namespace

Result<TableDigest> DigestTable(Connection& connection, const std::string& table,
                                std::span<const std::string> ignored) {
  Result<Statement*> all = connection.Prepare("SELECT * FROM " + table);
  if (!all.ok()) return all.status();
  // Built in the order of the statement's column names, because RowHash looks columns up by
  // position.
  std::vector<bool> skip;
  for (const std::string& name : (*all)->ColumnNames()) {
    skip.push_back(
        std::any_of(ignored.begin(), ignored.end(), [&](const std::string& i) { return SameName(i, name); }));
  }
  TableDigest digest{table, 0, 0, 0};
  Status read = (*all)->Query({}, [&](SharedRow row) {
    const std::uint64_t h = RowHash(*row, skip);
    ++digest.rows;
    // The sum wraps at 64 bits. Two equal rows with hash 5 cancel to 0 in the exclusive or but
    // still add 10 here.
    digest.sum += h;
    digest.exclusive_or ^= h;
  });
  if (!read.ok()) return read.WithContext("reading " + table);
  return digest;
}

// The first table that cannot be read on either side ends the whole comparison. Entries at the
// same place in the two differing lists belong to the same table.
Result<TableComparison> CompareTables(Connection& a, Connection& b, const Catalogue& catalogue,
                                      std::span<const std::string> tables) {
  TableComparison comparison;
  for (const std::string& table : tables) {
    const std::vector<std::string> ignored = IgnoredColumns(catalogue, table);
    Result<TableDigest> in_a = DigestTable(a, table, ignored);
    if (!in_a.ok()) return in_a.status();
    Result<TableDigest> in_b = DigestTable(b, table, ignored);
    if (!in_b.ok()) return in_b.status();
    comparison.tables.push_back(table);
    if (!in_a->SameRows(*in_b)) {
      comparison.differing_a.push_back(*in_a);
      comparison.differing_b.push_back(*in_b);
    }
  }
  return comparison;
}

}  // namespace ys007::bench
