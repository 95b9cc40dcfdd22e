/*
 * Turns a row-set definition into SQL text and, beside it, the list that tells what to bind to
 * each '?'. The builders extend text and list in step, so position in the list is position in the
 * statement. A SELECT lists argument indexes and may name one argument twice; DELETE and INSERT
 * list column indexes. Conditions on numbers and date-times only exclude nulls here, so the
 * fetched rows still need the real comparison.
 */
#include "platform/statement_builder.h"

#include <cassert>

namespace ys007 {
namespace {

const char* OperatorText(FilterCondition::Op op) {
  switch (op) {
    case FilterCondition::Op::kEqual: return "=";
    case FilterCondition::Op::kNotEqual: return "<>";
    case FilterCondition::Op::kLess: return "<";
    case FilterCondition::Op::kLessEqual: return "<=";
    case FilterCondition::Op::kGreater: return ">";
    case FilterCondition::Op::kGreaterEqual: return ">=";
  }
  return "=";
}

std::size_t ArgumentIndex(const RowSetDefinition& definition, const std::string& name) {
  for (std::size_t i = 0; i < definition.arguments.size(); ++i) {
    if (definition.arguments[i].name == name) return i;
  }
  assert(false && "the parser admits only declared arguments");
  return 0;
}

}  // namespace

std::vector<std::size_t> KeyColumns(const RowSetDefinition& definition) {
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < definition.columns.size(); ++i) {
    if (definition.columns[i].key) keys.push_back(i);
  }
  return keys;
}

BuiltStatement BuildSelect(const RowSetDefinition& definition, bool compares_as_declared) {
  BuiltStatement out;
  out.sql = "SELECT ";
  for (std::size_t i = 0; i < definition.columns.size(); ++i) {
    if (i > 0) out.sql += ", ";
    out.sql += definition.columns[i].database_name();
  }
  out.sql += " FROM " + definition.table;
  for (std::size_t i = 0; i < definition.filter.size(); ++i) {
    const FilterCondition& c = definition.filter[i];
    out.sql += i == 0 ? " WHERE " : " AND ";
    const ColumnDefinition* column = definition.FilterColumn(c);
    assert(column && "the parser admits only filters on the definition's columns");
    // A literal goes into the SQL as it stands and binds nothing. An argument adds one entry to
    // both `bound` and `forms`, so call this once per '?' and in the order the marks appear in the
    // text.
    auto operand = [&](ArgumentForm form) {
      if (!c.argument) return *c.literal;
      out.bound.push_back(ArgumentIndex(definition, *c.argument));
      out.forms.push_back(form);
      return std::string("?");
    };
    switch (column->type.kind()) {
      case ColumnType::Kind::kChar:
        if (c.argument && c.op == FilterCondition::Op::kEqual && compares_as_declared) {
          out.sql += c.column + " = " + operand(ArgumentForm::kText);
        } else if (c.argument && c.op == FilterCondition::Op::kEqual) {
          // Taken in a statement of its own because C++ does not fix which side of a + runs first,
          // and each call appends to the lists. With the argument at index 1 this gives bound {1,
          // 1} and forms {kText, kIntegerIfIntegral}.
          const std::string text = operand(ArgumentForm::kText);
          // Written as an OR of equalities rather than an IN list, which the
          // database would build into a table of its own at every run.
          out.sql += "(" + c.column + " = " + text + " OR " + c.column + " = " +
                     operand(ArgumentForm::kIntegerIfIntegral) + ")";
        } else {
          // An equality with a literal lands here too, since both branches above require an
          // argument.
          out.sql += "CAST(" + c.column + " AS TEXT) " + OperatorText(c.op) + " " + operand(ArgumentForm::kText);
        }
        break;
      case ColumnType::Kind::kDecimal:
      case ColumnType::Kind::kInteger:
      case ColumnType::Kind::kFloat:
        // A number held as text that reads as no number ('', 'x') would make
        // PostgreSQL's cast to a number fail the whole read; the row set
        // compares numbers.
      case ColumnType::Kind::kDateTime:
        // Stored date-times vary in form ("T" or a blank, fractions or none);
        // the row set compares them as date-times.
        out.sql += c.column + " IS NOT NULL";
        // operand() is not called for these kinds, so a condition that names an argument still
        // adds no '?' and no entry to `bound`.
        break;
    }
  }
  return out;
}

BuiltStatement BuildDelete(const RowSetDefinition& definition, const std::vector<bool>& null_keys) {
  BuiltStatement out;
  out.sql = "DELETE FROM " + definition.update_table + " WHERE ";
  std::vector<std::size_t> keys = KeyColumns(definition);
  assert(null_keys.empty() || null_keys.size() == keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) out.sql += " AND ";
    out.sql += definition.columns[keys[k]].column_name;
    // `null_keys` is indexed by position among the keys, not among all columns. With keys at
    // columns 0 and 2 and null_keys {false, true}, only the first gets a '?' and `bound` is {0}.
    if (!null_keys.empty() && null_keys[k]) {
      out.sql += " IS NULL";
    } else {
      out.sql += " = ?";
      out.bound.push_back(keys[k]);
    }
  }
  return out;
}

BuiltStatement BuildInsert(const RowSetDefinition& definition) {
  BuiltStatement out;
  std::string values;
  out.sql = "INSERT INTO " + definition.update_table + " (";
  for (std::size_t i = 0; i < definition.columns.size(); ++i) {
    const ColumnDefinition& c = definition.columns[i];
    if (!c.updatable || c.identity) continue;
    // Tests what has been written rather than `i`: when column 0 is skipped, the first column
    // written has i = 1 and must not get a comma.
    if (!out.bound.empty()) {
      out.sql += ", ";
      values += ", ";
    }
    out.sql += c.column_name;
    values += "?";
    out.bound.push_back(i);
  }
  out.sql += ") VALUES (" + values + ")";
  return out;
}

}  // namespace ys007
