// RowSetDefinition: what a row set reads and writes, held as data.
//
// A definition names one table, its columns in a fixed order, the retrieval
// filter with its string arguments, and the update settings (update table,
// key, updatable and identity columns). The runtime builds every SELECT,
// DELETE and INSERT from it (statement_builder.h); nothing else decides what
// SQL runs. Definitions are parsed from the catalogue's text files
// (row_set_definition_parser.h) and never change afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/values/column_type.h"

namespace ys007 {

inline char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A database name or declared type in lower case (ASCII letters only), the
// form in which the catalogues and the program compare them.
inline std::string LowerCase(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = LowerCase(c);
  return lower;
}

// Database names compare without regard to case, as the databases compare them.
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerCase(a[i]) != LowerCase(b[i])) return false;
  }
  return true;
}

struct ColumnDefinition {
  std::string name;         // as the scripts address it, lower case: "cgsh"
  std::string table_name;   // table part of the database name, as spelled: "DYS007ls"
  std::string column_name;  // column part of the database name, as spelled: "Ckhdm"
  ColumnType type = ColumnType::Integer();
  bool key = false;
  bool updatable = true;    // written by INSERT; false for a column the save never writes
  bool identity = false;    // a key whose value the database generates on insert

  std::string database_name() const { return table_name + "." + column_name; }
};

// One condition of the retrieval filter: <column> <op> <operand>.
struct FilterCondition {
  enum class Op { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

  std::string column;  // database name as in the definition: "DYS002.CKJN"
  Op op = Op::kEqual;
  // Exactly one of the two is set: a literal written into the SQL as stored
  // (a number, or a single-quoted string), or the name of a retrieval argument
  // whose value is bound.
  std::optional<std::string> literal;
  std::optional<std::string> argument;
};

struct RetrievalArgument {
  std::string name;  // every argument is a string
};

struct RowSetDefinition {
  std::string name;   // "d_ys007_dys002"
  std::string table;  // "DYS002", spelled as statements spell it
  std::vector<ColumnDefinition> columns;
  std::vector<FilterCondition> filter;       // joined by AND, in this order
  std::vector<RetrievalArgument> arguments;  // in the order retrieve takes them
  std::string update_table;                  // the table update writes
  // Indexes the schema should carry beyond the key, each a list of column
  // names as spelled; used only to generate CREATE statements.
  std::vector<std::vector<std::string>> indexes;
  // What the table holds, in words, per language ("en", "zh"), for the
  // people who choose what to run; no statement uses them.
  std::vector<std::pair<std::string, std::string>> labels;

  // The label in `language`; empty when there is none in it.
  std::string_view Label(std::string_view language) const {
    for (const auto& [in, text] : labels) {
      if (in == language) return text;
    }
    return {};
  }

  // The column a filter condition compares, or nullptr.
  const ColumnDefinition* FilterColumn(const FilterCondition& condition) const {
    for (const ColumnDefinition& c : columns) {
      if (SameName(c.database_name(), condition.column)) return &c;
    }
    return nullptr;
  }

  // Position of the column with this script name, or nullopt.
  std::optional<std::size_t> ColumnIndex(std::string_view column) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name == column) return i;
    }
    return std::nullopt;
  }
};

}  // namespace ys007
