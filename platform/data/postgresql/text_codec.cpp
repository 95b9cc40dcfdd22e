/*
 * Writes StoredValues as text for array parameters and COPY lines, with RealText giving both the
 * same form for reals. ArraysOfRuns turns runs into columns: it opens one array per parameter,
 * lets AppendElement add each run's value to its own array, and closes them at the end. When an
 * append returns false, the text may already hold part of the value, so it has to be thrown away.
 */
#include "platform/data/postgresql/text_codec.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace ys007::postgresql {

std::string RealText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

bool AppendElement(std::string& array, const StoredValue& value) {
  // Longer than the opening "{" means an element is there already, so the caller must start the
  // text with exactly that one character.
  if (array.size() > 1) array += ',';
  switch (value.kind()) {
    case StoredValue::Kind::kNull: array += "NULL"; return true;
    case StoredValue::Kind::kInteger: array += std::to_string(value.integer()); return true;
    case StoredValue::Kind::kReal: array += RealText(value.real()); return true;
    case StoredValue::Kind::kText:
      // Always quoted, so that the text NULL, an empty text or one with commas or braces stays a
      // single text element; a"b is written "a\"b".
      array += '"';
      for (char c : value.bytes()) {
        if (c == '\0') return false;
        if (c == '"' || c == '\\') array += '\\';
        array += c;
      }
      array += '"';
      return true;
    case StoredValue::Kind::kBlob: return false;
  }
  return false;
}

bool AppendCopyField(std::string& line, const StoredValue& value, bool first) {
  if (!first) line += '\t';
  switch (value.kind()) {
    case StoredValue::Kind::kNull: line += "\\N"; return true;
    case StoredValue::Kind::kInteger: line += std::to_string(value.integer()); return true;
    case StoredValue::Kind::kReal: line += RealText(value.real()); return true;
    case StoredValue::Kind::kText: {
      std::string_view rest = value.bytes();
      // Most texts hold nothing to escape: they go in whole.
      for (std::size_t special; (special = rest.find_first_of(std::string_view("\0\\\t\n\r", 5))) != rest.npos;) {
        line.append(rest.substr(0, special));
        switch (rest[special]) {
          case '\0': return false;
          // Doubling the backslash also keeps a text of \N apart from the null marker.
          case '\\': line += "\\\\"; break;
          case '\t': line += "\\t"; break;
          case '\n': line += "\\n"; break;
          default: line += "\\r"; break;
        }
        rest.remove_prefix(special + 1);
      }
      line.append(rest);
      return true;
    }
    case StoredValue::Kind::kBlob: return false;
  }
  return false;
}

std::optional<std::vector<std::string>> ArraysOfRuns(std::size_t parameters, std::size_t first, std::size_t end,
                                                     const Statement::BindRun& bind) {
  std::vector<std::string> arrays(parameters, "{");
  std::vector<StoredValue> values;
  for (std::size_t run = first; run < end; ++run) {
    // One vector serves all runs, so it is emptied before bind fills it.
    values.clear();
    bind(run, values);
    if (values.size() != arrays.size()) return std::nullopt;
    for (std::size_t c = 0; c < values.size(); ++c) {
      if (!AppendElement(arrays[c], values[c])) return std::nullopt;
    }
  }
  // Runs (1, x) and (2, y) give {1,2} and {"x","y"}; with first equal to end each array is {}.
  for (std::string& array : arrays) array += '}';
  return arrays;
}

}  // namespace ys007::postgresql
