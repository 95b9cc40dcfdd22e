/*
 * Values collect in cells_, with the bytes of their texts side by side in text_, until EndRow
 * finds a full batch or Finish sends what is left. Flush then turns both buffers into one prepared
 * INSERT and empties them. Control runs through status_: once it holds a failure, EndRow discards
 * what is buffered and Flush sends nothing more. A row's values must therefore be closed by EndRow
 * before Finish is called.
 */
#include "bench/support/table_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <utility>

namespace ys007::bench {
namespace {

// SQLite binds at most 32766 values per statement, and libpq refuses the
// server's description of a prepared statement longer than 30,000 bytes (4 per
// parameter) as a lost connection; a batch stays below both and below the
// point where longer statements stop paying off.
constexpr std::size_t kMaxValuesPerStatement = 7000;
constexpr std::size_t kMaxRowsPerBatch = 500;

// Builds the placeholder group once and repeats it, so two columns and two rows end in "VALUES (?,
// ?), (?, ?)". The placeholders run row by row, the same order in which cells_ is filled. Only
// values are bound; the table and column names enter the text as given.
std::string InsertText(const std::string& table, const std::vector<std::string>& columns, std::size_t rows) {
  std::string sql = "INSERT INTO " + table + " (";
  std::string one_row = "(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    sql += (i ? ", " : "") + columns[i];
    one_row += i ? ", ?" : "?";
  }
  one_row += ")";
  sql += ") VALUES ";
  for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + one_row;
  return sql;
}

}  // namespace

// The batch size reads columns_, so that member must stay declared before rows_per_batch_. With 49
// columns a batch has 7000 / 49 = 142 rows; with 5 columns the quotient of 1400 is cut to 500. The
// inner max avoids a division by zero, and the lower bound of 1 lets even a very wide row form a
// batch.
TableWriter::TableWriter(Connection& connection, std::string table, std::vector<std::string> columns)
    : connection_(connection),
      table_(std::move(table)),
      columns_(std::move(columns)),
      rows_per_batch_(std::clamp<std::size_t>(kMaxValuesPerStatement / std::max<std::size_t>(columns_.size(), 1), 1,
                                              kMaxRowsPerBatch)) {
  cells_.reserve(rows_per_batch_ * columns_.size());
}

TableWriter& TableWriter::Null() {
  cells_.push_back({Cell::Kind::kNull, 0, 0});
  ++values_in_row_;
  return *this;
}

TableWriter& TableWriter::Integer(std::int64_t value) {
  cells_.push_back({Cell::Kind::kInteger, value, 0});
  ++values_in_row_;
  return *this;
}

TableWriter& TableWriter::Text(std::string_view bytes) {
  // Keeps an offset, not a pointer, because text_ may reallocate as it grows. The offset has to be
  // taken before the append.
  cells_.push_back(
      {Cell::Kind::kText, static_cast<std::int64_t>(text_.size()), static_cast<std::uint32_t>(bytes.size())});
  text_.append(bytes);
  ++values_in_row_;
  return *this;
}

TableWriter& TableWriter::Real(double value) {
  cells_.push_back({Cell::Kind::kReal, std::bit_cast<std::int64_t>(value), 0});
  ++values_in_row_;
  return *this;
}

TableWriter& TableWriter::Amount(std::int64_t units, int scale) {
  char buffer[24];
  // Negating in unsigned arithmetic gives even the smallest 64-bit integer a magnitude, where a
  // signed negation would overflow.
  const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
  const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  const auto places = static_cast<std::size_t>(scale);
  const std::size_t start = text_.size();
  if (units < 0) text_ += '-';
  // With no digit left for the whole part, a 0 is written and the fraction padded: Amount(5, 3)
  // becomes "0.005" and Amount(50, 2) "0.50". The scale must not be negative.
  if (digits.size() <= places) {
    text_ += '0';
    if (places > 0) text_.append(".").append(places - digits.size(), '0').append(digits);
  } else {
    text_.append(digits.substr(0, digits.size() - places));
    if (places > 0) text_.append(".").append(digits.substr(digits.size() - places));
  }
  cells_.push_back(
      {Cell::Kind::kText, static_cast<std::int64_t>(start), static_cast<std::uint32_t>(text_.size() - start)});
  ++values_in_row_;
  return *this;
}

void TableWriter::EndRow() {
  if (values_in_row_ != columns_.size() && status_.ok()) {
    status_ = Status::InvalidArgument("a row of " + std::to_string(values_in_row_) + " values for " +
                                      std::to_string(columns_.size()) + " columns");
  }
  values_in_row_ = 0;
  // After a failure the whole unsent batch goes, including its complete rows, so memory does not
  // grow while the generator carries on.
  if (!status_.ok()) {
    cells_.clear();
    text_.clear();
    return;
  }
  // Counts rows accepted into a batch, before the database has confirmed them.
  ++rows_;
  if (cells_.size() >= rows_per_batch_ * columns_.size()) Flush();
}

void TableWriter::Flush() {
  if (cells_.empty() || !status_.ok()) return;
  const std::size_t rows = cells_.size() / columns_.size();
  Result<Statement*> statement = connection_.Prepare(InsertText(table_, columns_, rows));
  if (!statement.ok()) {
    status_ = statement.status();
    return;
  }
  // The text values are views into text_, so text_ must stay unchanged until Execute has returned;
  // it is cleared only after that.
  std::vector<StoredValue> values;
  values.reserve(cells_.size());
  for (const Cell& c : cells_) {
    switch (c.kind) {
      case Cell::Kind::kNull:
        values.push_back(StoredValue::Null());
        break;
      case Cell::Kind::kInteger:
        values.push_back(StoredValue::Integer(c.integer));
        break;
      case Cell::Kind::kReal:
        values.push_back(StoredValue::Real(std::bit_cast<double>(c.integer)));
        break;
      case Cell::Kind::kText:
        values.push_back(
            StoredValue::Text(std::string_view(text_).substr(static_cast<std::size_t>(c.integer), c.size)));
        break;
    }
  }
  Result<std::int64_t> inserted = (*statement)->Execute(values);
  if (!inserted.ok()) {
    status_ = inserted.status();
  } else if (*inserted != static_cast<std::int64_t>(rows)) {
    status_ =
        Status::DatabaseError("a batch of " + std::to_string(rows) + " rows inserted " + std::to_string(*inserted));
  }
  cells_.clear();
  text_.clear();
}

Status TableWriter::Finish() {
  Flush();
  return status_.WithContext("writing " + table_);
}

}  // namespace ys007::bench
