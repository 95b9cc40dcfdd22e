/*
 * Turns many runs of a one-table SELECT into one statement and one JSON text to bind to it.
 * GroupedSelect scans the SQL for its top-level FROM and its placeholders, then copies it with
 * both rewritten; RunsAsJson writes the values. The two meet only by position: element i of a
 * run's array feeds the i-th '?', counted from 0. Neither keeps state between calls.
 */
#include "platform/data/sqlite/sqlite_grouped_reads.h"

#include <cctype>
#include <string>
#include <vector>

namespace ys007::sqlite {
namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string Upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// What the scan of a SELECT found at its top level, outside quotes and brackets.
struct Shape {
  std::size_t from = std::string_view::npos;  // where the word FROM starts
  std::vector<std::size_t> placeholders;      // every '?'
  // Once false, the scan stops, so the other two fields may be incomplete.
  bool plain = true;
};

Shape Scan(std::string_view sql) {
  Shape shape;
  int depth = 0;
  for (std::size_t i = 0; i < sql.size() && shape.plain;) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::size_t j = i + 1;
      for (; j < sql.size(); ++j) {
        if (sql[j] != close) continue;
        if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
          ++j;  // a doubled quote stands for itself
          continue;
        }
        break;
      }
      if (j >= sql.size()) shape.plain = false;
      i = j + 1;
      continue;
    }
    // A comment could hold a quote or a '?' that the scan would take for SQL, so the text is
    // refused; a lone '-' or '/' passes as an operator.
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') return {std::string_view::npos, {}, false};
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') return {std::string_view::npos, {}, false};
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == '?') {
      // Only the plain form: ?NNN, :name, @name and $name are not rewritten.
      if (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) shape.plain = false;
      shape.placeholders.push_back(i);
    }
    if ((c == ':' || c == '@' || c == '$') && i + 1 < sql.size() && IsWordChar(sql[i + 1])) shape.plain = false;
    // After FROM, a top-level comma would bring in a second table; the commas of the select list
    // or of IN (?, ?) pass.
    if (c == ';' || (c == ',' && depth == 0 && shape.from != std::string_view::npos)) shape.plain = false;
    if (IsWordChar(c)) {
      // Takes the whole word, so that valid_from is not read as FROM.
      std::size_t j = i;
      while (j < sql.size() && IsWordChar(sql[j])) ++j;
      if (depth == 0) {
        const std::string word = Upper(sql.substr(i, j - i));
        if (word == "FROM" && shape.from == std::string_view::npos) shape.from = i;
        for (const char* other : {"ORDER", "GROUP", "LIMIT", "OFFSET", "UNION", "INTERSECT", "EXCEPT", "JOIN",
                                  "HAVING", "WINDOW", "DISTINCT", "VALUES", "WITH", "ALL"}) {
          if (word == other) shape.plain = false;
        }
      }
      i = j;
      continue;
    }
    ++i;
  }
  // An unclosed bracket would have hidden a later ORDER or JOIN from the word check.
  if (depth != 0) shape.plain = false;
  return shape;
}

// The text of `value` as a JSON value that json_extract gives back as the
// same stored value; nothing for one it would not.
bool AppendJson(std::string& json, const StoredValue& value) {
  switch (value.kind()) {
    case StoredValue::Kind::kNull: json += "null"; return true;
    case StoredValue::Kind::kInteger: json += std::to_string(value.integer()); return true;
    case StoredValue::Kind::kText:
      json += '"';
      for (const char c : value.bytes()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) return false;
        if (c == '"' || c == '\\') json += '\\';
        json += c;
      }
      json += '"';
      return true;
    // std::to_string would round 0.1234567 to 0.123457, and JSON has no form for a blob.
    case StoredValue::Kind::kReal:
    case StoredValue::Kind::kBlob: return false;
  }
  return false;
}

}  // namespace

std::optional<std::string> GroupedSelect(std::string_view sql, int parameters) {
  std::size_t start = 0;
  while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start]))) ++start;
  sql.remove_prefix(start);
  if (sql.size() < 7 || Upper(sql.substr(0, 7)) != "SELECT ") return std::nullopt;
  const Shape shape = Scan(sql);
  if (!shape.plain || shape.from == std::string_view::npos || parameters <= 0 ||
      shape.placeholders.size() != static_cast<std::size_t>(parameters)) {
    return std::nullopt;
  }
  std::string out;
  // `copied` is how far the input has been dealt with; `next` is both the next placeholder and its
  // index in a run's array.
  std::size_t copied = 0, next = 0;
  const auto copy_to = [&](std::size_t end) {
    for (; next < shape.placeholders.size() && shape.placeholders[next] < end; ++next) {
      out += sql.substr(copied, shape.placeholders[next] - copied);
      out += "json_extract(ys007_group.value, '$[" + std::to_string(next) + "]')";
      copied = shape.placeholders[next] + 1;
    }
    out += sql.substr(copied, end - copied);
    copied = end;
  };
  // For SELECT a FROM t WHERE b = ? the result ends in CROSS JOIN t WHERE b =
  // json_extract(ys007_group.value, '$[0]'). The key goes last, so the caller's own columns keep
  // their positions.
  copy_to(shape.from);
  out += ", ys007_group.key FROM json_each(?) AS ys007_group CROSS JOIN";
  copied = shape.from + 4;  // past FROM
  copy_to(sql.size());
  return out;
}

// Runs 5 and 6 with values (7, 'x') and (8, NULL) give [[7,"x"],[8,null]]. json_each numbers the
// arrays from 0, so key 0 stands for run `first`, here 5.
std::optional<std::string> RunsAsJson(std::size_t first, std::size_t end, int parameters,
                                      const Statement::BindRun& bind) {
  std::string json = "[";
  std::vector<StoredValue> values;
  for (std::size_t run = first; run < end; ++run) {
    values.clear();
    bind(run, values);
    // json_extract gives NULL for an element that is not there, so a short run would be searched
    // with a value it did not give.
    if (values.size() != static_cast<std::size_t>(parameters)) return std::nullopt;
    json += run > first ? ",[" : "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) json += ',';
      if (!AppendJson(json, values[i])) return std::nullopt;
    }
    json += ']';
  }
  return json + ']';
}

}  // namespace ys007::sqlite
