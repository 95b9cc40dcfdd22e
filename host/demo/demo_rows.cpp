/*
 * Parses the text of one demo data file into a table name, its columns and its rows of typed
 * values. ParseDemoRows takes the table from the file name and walks the lines; LineReader cuts
 * each into words, and ValueOf turns the words of a row into values. The first line that is
 * neither blank nor a comment names the columns, and later ones are rows. Parsing stops at the
 * first fault, reported with its line number.
 */
#include "host/demo/demo_rows.h"

#include <charconv>
#include <cstddef>

namespace ys007 {
namespace {

// The carriage return counts as blank, so files with CRLF line ends read the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Table and column names go into the INSERT text unquoted, so only ASCII letters, digits and
// underscores pass, with no digit in front.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Cuts a line into its words: bare words, and quoted texts with their escapes
// undone. A quoted text is marked by the leading quote it keeps, so that the
// text "NULL" stays apart from the null.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  // The next word into `word`; false at the end of the line or with `error` set.
  bool Next(std::string& word, std::string& error) {
    while (at_ < line_.size() && IsBlank(line_[at_])) ++at_;
    if (at_ == line_.size()) return false;
    word.clear();
    if (line_[at_] != '"') {
      while (at_ < line_.size() && !IsBlank(line_[at_])) word += line_[at_++];
      if (word.find('"') != std::string::npos) error = "a quote inside the word " + word;
      // Success is read from `error`, so the caller must pass it in empty.
      return error.empty();
    }
    word += '"';
    for (++at_; at_ < line_.size(); ++at_) {
      const char c = line_[at_];
      if (c == '"') {
        ++at_;
        if (at_ < line_.size() && !IsBlank(line_[at_])) error = "text runs on after its closing quote";
        return error.empty();
      }
      if (c != '\\') {
        word += c;
        continue;
      }
      // A backslash that ends the line has nothing to escape; the text is then reported as
      // unclosed.
      if (++at_ == line_.size()) break;
      const char escaped = line_[at_];
      if (escaped == '"' || escaped == '\\') {
        word += escaped;
      } else if (escaped == 'x' && at_ + 2 < line_.size() && HexDigit(line_[at_ + 1]) >= 0 &&
                 HexDigit(line_[at_ + 2]) >= 0) {
        // Each escape yields one byte: \x41 gives 4 * 16 + 1 = 65, "A". The index is left on the
        // second digit, and the loop's own step passes it.
        word += static_cast<char>(HexDigit(line_[at_ + 1]) * 16 + HexDigit(line_[at_ + 2]));
        at_ += 2;
      } else {
        error = std::string("an unknown escape \\") + escaped + " (\\\", \\\\ and \\xHH are known)";
        return false;
      }
    }
    error = "text without its closing quote";
    return false;
  }

 private:
  std::string_view line_;
  std::size_t at_ = 0;
};

// A value from a word of LineReader; nullopt when it has none of the forms.
std::optional<DemoValue> ValueOf(const std::string& word) {
  DemoValue value;
  if (word == "NULL") return value;
  if (!word.empty() && word[0] == '"') {
    value.kind = StoredValue::Kind::kText;
    // Dropping the marking quote turns a quoted empty text into an empty string, not a null.
    value.text = word.substr(1);
    return value;
  }
  const char* end = word.data() + word.size();
  auto [stop, error] = std::from_chars(word.data(), end, value.integer);
  // The whole word must be a number in range: "12.5" stops at the point and is refused, so
  // decimals have to be quoted.
  if (error != std::errc() || stop != end) return std::nullopt;
  value.kind = StoredValue::Kind::kInteger;
  return value;
}

}  // namespace

StoredValue DemoValue::stored() const {
  if (kind == StoredValue::Kind::kInteger) return StoredValue::Integer(integer);
  if (kind == StoredValue::Kind::kText) return StoredValue::Text(text);
  return StoredValue::Null();
}

Result<DemoTable> ParseDemoRows(std::string_view file_name, std::string_view text) {
  DemoTable table;
  constexpr std::string_view kEnding = ".rows";
  // "DYS002.rows" gives DYS002. A name without the ending, or nothing but the ending, leaves the
  // table name empty, which the next check refuses.
  if (file_name.size() > kEnding.size() && file_name.substr(file_name.size() - kEnding.size()) == kEnding) {
    table.table = std::string(file_name.substr(0, file_name.size() - kEnding.size()));
  }
  if (!IsIdentifier(table.table)) {
    return Status::BadData(std::string(file_name) + ": the name of a data file is a table's name and .rows");
  }
  int number = 0;
  // Captures `number` by reference, so a fault names the line being read at that moment.
  const auto fault = [&](const std::string& what) {
    return Status::BadData(std::string(file_name) + " line " + std::to_string(number) + ": " + what);
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Without a final newline this lands one past the size, which ends the loop as well.
    start = end + 1;
    ++number;
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    // Only a # that opens the line starts a comment; after values it would be read as a word and
    // refused.
    if (first == line.size() || line[first] == '#') continue;

    LineReader reader(line);
    std::string word, error;
    if (table.columns.empty()) {
      while (reader.Next(word, error)) {
        if (!IsIdentifier(word)) return fault("'" + word + "' is no column name");
        table.columns.push_back(word);
      }
      if (!error.empty()) return fault(error);
      continue;
    }
    DemoRow row;
    row.line = number;
    while (reader.Next(word, error)) {
      // An engine marker counts only once and before the first value; anywhere else it reaches
      // ValueOf and fails. A quoted "@sqlite" still begins with its quote, so it stays text.
      if (row.values.empty() && !row.only_on && word[0] == '@') {
        if (word == "@sqlite") {
          row.only_on = SqlDialect::kSqlite;
        } else if (word == "@postgresql") {
          row.only_on = SqlDialect::kPostgresql;
        } else {
          return fault("unknown " + word + " (@sqlite and @postgresql are known)");
        }
        continue;
      }
      std::optional<DemoValue> value = ValueOf(word);
      if (!value) return fault("'" + word + "' is no value: NULL, a whole number or a quoted text");
      row.values.push_back(std::move(*value));
    }
    if (!error.empty()) return fault(error);
    // The marker is not among the values, so it does not upset this count.
    if (row.values.size() != table.columns.size()) {
      return fault(std::to_string(row.values.size()) + " values for " + std::to_string(table.columns.size()) +
                   " columns");
    }
    table.rows.push_back(std::move(row));
  }
  // Column names without rows are accepted and give an empty table.
  if (table.columns.empty()) return Status::BadData(std::string(file_name) + ": no line of column names");
  return table;
}

}  // namespace ys007
