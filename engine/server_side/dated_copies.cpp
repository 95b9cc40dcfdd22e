#include "engine/server_side/dated_copies.h"

#include <cstdio>

#include "platform/data/column_mapping.h"
#include "platform/data/row_mover.h"

namespace ys007 {
namespace {

bool DeclaredAsDate(const std::string& type) {
  const std::string lower = LowerCase(type);
  return lower == "date" || (lower.starts_with("timestamp") && lower.ends_with("without time zone"));
}

bool DeclaredAsInteger(const std::string* type) {
  if (!type) return false;
  const std::string lower = LowerCase(*type);
  return lower == "integer" || lower == "bigint" || lower == "smallint";
}

bool DeclaredAsNumeric(const std::string* type) { return type && LowerCase(*type).starts_with("numeric"); }

std::string Year(int year) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", year);
  return text;
}

std::string PostgresqlOfAnotherYear(const std::string& d, std::string_view current_year) {
  const auto at = [](const std::string& year) { return "TIMESTAMP '" + year + "-01-01 00:00:00'"; };
  std::string sql = "(" + d + " >= " + at("0001") + " AND " + d + " < " + at("10000");
  // No date the program reads is of the year 0000, which PostgreSQL has no timestamp of.
  if (current_year != "0000") {
    const std::string next = Year(std::stoi(std::string(current_year)) + 1);
    sql += " AND NOT (" + d + " >= " + at(std::string(current_year)) + " AND " + d + " < " + at(next) + ")";
  }
  return sql + ")";
}

std::string SqliteOfAnotherYear(const std::string& d, std::string_view current_year) {
  const auto at = [&d](int from, int count) {
    return "substr(" + d + ", " + std::to_string(from) + ", " + std::to_string(count) + ")";
  };
  const std::string length = "length(" + d + ")";
  const std::string year = "CAST(" + at(1, 4) + " AS INTEGER)";
  const std::string month = at(6, 2);
  const std::string date = "[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]";
  const std::string minutes = date + "[ T][0-2][0-9]:[0-5][0-9]";
  const std::string seconds = minutes + ":[0-5][0-9]";
  // The current year's rows go first. A text that SQLite's datetime() writes
  // back unchanged, carried over a day's normalisation ('+0 days', which
  // moves a day beyond its month or an hour 24 into the next), is a real
  // day and time in the form "YYYY-MM-DD HH:MM:SS": one call decides the
  // common form. Other texts are read through the shapes below, where the
  // length of the text in characters is its length in bytes (one byte a
  // character, no NUL), so the shapes are those of the bytes read.
  return "(typeof(" + d + ") = 'text' AND " + at(1, 4) + " <> '" + std::string(current_year) + "' AND " + at(1, 4) +
         " <> '0000' AND CASE WHEN datetime(" + d + ", '+0 days') = " + d +
         " THEN 1 ELSE length(CAST(" + d + " AS BLOB)) = " + length + " AND CASE " + length + " WHEN 19 THEN " + d +
         " GLOB '" + seconds + "' WHEN 10 THEN " + d + " GLOB '" + date + "' WHEN 16 THEN " + d + " GLOB '" +
         minutes + "' ELSE " + length + " > 20 AND " + d + " GLOB '" + seconds + ".[0-9]*' AND substr(" + d +
         ", 21) NOT GLOB '*[^0-9]*' END AND (" + length + " = 10 OR " + at(12, 2) + " < '24') AND " + month +
         " BETWEEN '01' AND '12' AND " + at(9, 2) + " BETWEEN '01' AND CASE " + month +
         " WHEN '02' THEN CASE WHEN " + year + " % 4 = 0 AND (" + year + " % 100 <> 0 OR " + year +
         " % 400 = 0) THEN '29' ELSE '28' END WHEN '04' THEN '30' WHEN '06' THEN '30' WHEN '09' THEN '30' WHEN '11' "
         "THEN '30' ELSE '31' END END)";
}

CopiedValue NullOnly(const std::string& x) { return {"NULL", x + " IS NULL"}; }

}  // namespace

std::optional<std::string> OfAnotherYear(std::string_view address, const std::string& column,
                                         const std::string* declared, std::string_view current_year) {
  if (current_year.size() != 4 || current_year.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  if (address == "ctid") {
    if (!declared || !DeclaredAsDate(*declared)) return std::nullopt;
    return PostgresqlOfAnotherYear(column, current_year);
  }
  if (address == "rowid") return SqliteOfAnotherYear(column, current_year);
  return std::nullopt;
}

CopiedValue AsText(std::string_view address, const ColumnDefinition& source, const std::string* declared,
                   const ColumnDefinition& target) {
  const std::string& x = source.column_name;
  const std::string n = std::to_string(target.type.length());
  const bool postgresql = address == "ctid";
  constexpr const char* kInt32 = " BETWEEN -2147483648 AND 2147483647";
  switch (source.type.kind()) {
    case ColumnType::Kind::kDecimal: {
      // At most 18 digits with the s places (Decimal::WithScale).
      const int s = source.type.scale();
      const int whole_digits = 18 - s;
      if (postgresql) {
        if (!DeclaredAsNumeric(declared) && !DeclaredAsInteger(declared)) return NullOnly(x);
        const std::string number = "CAST(" + x + " AS numeric)";
        const std::string rounded = "round(" + number + ", " + std::to_string(s) + ")";
        const std::string text = "CAST(" + rounded + " AS text)";
        // NaN and the infinities are no less than any bound.
        return {text, "(" + x + " IS NULL OR CASE WHEN abs(" + number + ") < 1" + std::string(whole_digits, '0') +
                          " AND " + number + " = " + rounded + " THEN octet_length(" + text + ") <= " + n +
                          " ELSE false END)"};
      }
      const std::string digits = "CAST(" + x + " AS TEXT)";
      const std::string places = s > 0 ? " || '." + std::string(static_cast<std::size_t>(s), '0') + "'" : "";
      const std::string bound = whole_digits > 0 ? std::string(whole_digits, '9') : "0";
      const std::string integer = "(" + x + " BETWEEN -" + bound + " AND " + bound + " AND length(" + digits +
                                  places + ") <= " + n + ")";
      // A real below 10^(15-s) that is the double of its s-place printf text:
      // no two numbers of at most 15 digits share a double, so that text is
      // the shortest form the program reads, widened to s places. Zero is
      // written unsigned, as the program writes it, whatever sign it keeps.
      const int real_digits = 15 - s;
      if (real_digits <= 0) {
        return {digits + places, "(" + x + " IS NULL OR (typeof(" + x + ") = 'integer' AND " + integer + "))"};
      }
      const std::string printed = "printf('%." + std::to_string(s) + "f', " + x + ")";
      const std::string zero = s > 0 ? "'0." + std::string(static_cast<std::size_t>(s), '0') + "'" : "'0'";
      const std::string real_text = "CASE WHEN " + x + " = 0 THEN " + zero + " ELSE " + printed + " END";
      // Its text is no longer than a sign, the digits and the places; where
      // the column holds that many bytes, no text of it is measured.
      const int longest = 1 + real_digits + (s > 0 ? 1 + s : 0);
      const std::string fits = target.type.length() >= longest ? "" : " AND length(" + real_text + ") <= " + n;
      const std::string real = "(abs(" + x + ") < 1" + std::string(static_cast<std::size_t>(real_digits), '0') +
                               " AND CAST(" + printed + " AS REAL) = " + x + fits + ")";
      return {"CASE typeof(" + x + ") WHEN 'real' THEN " + real_text + " ELSE " + digits + places + " END",
              "(" + x + " IS NULL OR CASE typeof(" + x + ") WHEN 'integer' THEN " + integer + " WHEN 'real' THEN " +
                  real + " ELSE 0 END)"};
    }
    case ColumnType::Kind::kInteger: {
      if (postgresql && DeclaredAsNumeric(declared)) {
        const std::string text = "CAST(CAST(" + x + " AS bigint) AS text)";
        return {text, "(" + x + " IS NULL OR CASE WHEN " + x + " = trunc(" + x + ") AND " + x + kInt32 +
                          " THEN octet_length(" + text + ") <= " + n + " ELSE false END)"};
      }
      if (postgresql && !DeclaredAsInteger(declared)) return NullOnly(x);
      const std::string text = postgresql ? "CAST(" + x + " AS text)" : "CAST(" + x + " AS TEXT)";
      const std::string stored = postgresql ? "" : "typeof(" + x + ") = 'integer' AND ";
      return {text, "(" + x + " IS NULL OR (" + stored + x + kInt32 + " AND " +
                        (postgresql ? "octet_length(" : "length(") + text + ") <= " + n + "))"};
    }
    default: break;
  }
  return NullOnly(x);
}

std::optional<DatedCopy> CopyOf(const ServerPair& pair) {
  const RowSetDefinition& from = *pair.live;
  const RowSetDefinition& into = *pair.history;
  if (!ColumnMapping::Between(from, into).ok()) return std::nullopt;
  if (pair.live_types.empty() || pair.history_types.empty() || !CarriesEveryColumn(from, pair.live_types) ||
      !CarriesEveryColumn(into, pair.history_types)) {
    return std::nullopt;
  }
  DatedCopy copy;
  const auto require = [&copy](const std::string& condition) {
    copy.exact += (copy.exact.empty() ? "" : " AND ") + condition;
  };
  for (const ColumnDefinition& c : from.columns) {
    if (c.identity) return std::nullopt;
    if (!into.ColumnIndex(c.name)) require(c.column_name + " IS NULL");
  }
  for (const ColumnDefinition& t : into.columns) {
    if (t.identity || !t.updatable) return std::nullopt;
    copy.into_columns.push_back(t.column_name);
    const std::optional<std::size_t> index = from.ColumnIndex(t.name);
    if (!index) {
      copy.values.push_back("NULL");
      continue;
    }
    const ColumnDefinition& s = from.columns[*index];
    const std::string* declared = DeclaredTypeIn(pair.live_types, s.column_name);
    const std::string* declared_into = DeclaredTypeIn(pair.history_types, t.column_name);
    if (s.type == t.type) {
      // A bound value and a copied one may be stored otherwise under two declarations.
      if (!declared || !declared_into || !SameName(*declared, *declared_into)) return std::nullopt;
      copy.values.push_back(s.column_name);
      continue;
    }
    // PostgreSQL takes a text into another type of column as a bound text, but
    // refuses it from a SELECT.
    if (pair.address == "ctid" && (!declared_into || !DeclaredAsText(*declared_into))) return std::nullopt;
    CopiedValue value = AsText(pair.address, s, declared, t);
    copy.values.push_back(std::move(value.sql));
    require(value.exact);
  }
  return copy;
}

}  // namespace ys007
