// TableWriter: rows written into one table in batches of multi-row INSERTs.
//
// A generator hands over a row value by value, in the order of the columns
// named at construction, and ends it with EndRow. The writer keeps its own
// copy of every byte (a StoredValue only borrows them) and sends a full batch
// as one prepared `INSERT INTO t (...) VALUES (...), (...), ...`; Finish sends
// the rest. Statements bind every value, so the writer works on any Connection.
//
// The first failure is kept and every later row is dropped, so a generator
// need not test each row: it calls Finish once and gets the first error, the
// table's name in front.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007::bench {

class TableWriter {
 public:
  TableWriter(Connection& connection, std::string table, std::vector<std::string> columns);
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  TableWriter& Null();
  TableWriter& Integer(std::int64_t value);
  TableWriter& Text(std::string_view bytes);
  // Exact decimal text with `scale` places from a count of the smallest unit:
  // Amount(121750, 2) is the text "1217.50", Amount(-5, 2) "-0.05".
  TableWriter& Amount(std::int64_t units, int scale);
  // A double, bound as such: for the columns that keep amounts in binary
  // floating point.
  TableWriter& Real(double value);
  // Ends the row; a row with more or fewer values than columns is refused.
  void EndRow();

  // Writes the rows still held and returns the first failure, if any.
  Status Finish();

  std::int64_t rows() const { return rows_; }
  const std::string& table() const { return table_; }

 private:
  struct Cell {
    enum class Kind : std::uint8_t { kNull, kInteger, kReal, kText } kind;
    std::int64_t integer;  // the integer, the double's bits, or the text's offset in text_
    std::uint32_t size;    // the text's length
  };

  void Flush();

  Connection& connection_;
  std::string table_;
  std::vector<std::string> columns_;
  std::size_t rows_per_batch_;
  std::vector<Cell> cells_;  // the rows of the batch, back to back
  std::string text_;         // the bytes of their texts
  std::size_t values_in_row_ = 0;
  std::int64_t rows_ = 0;
  Status status_;
};

}  // namespace ys007::bench
