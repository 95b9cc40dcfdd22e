/*
 * Turns a row set definition into SELECT, DELETE and INSERT text, and retrieval arguments into
 * values to bind. Each Build function grows the text and the list of what its placeholders stand
 * for side by side, so entry k of `bound` belongs to the k-th '?'. For a SELECT, BindArgument
 * applies one recorded form to its argument, and StoredValues turns the results into what a
 * statement takes. No state is kept between calls.
 */
#include "platform/data/statement_builder.h"

#include <cassert>

#include "platform/values/char_comparison.h"
#include "platform/values/stored_value_conversion.h"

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

// A literal of the definition without the blanks at the end of its text: a
// quoted string's blanks stand just before its closing quote.
std::string LiteralWithoutTrailingBlanks(const std::string& literal) {
  // Numbers pass through as they are, and the size test keeps out a lone quote, whose first and
  // last character are the same one. For 'AB  ' the closing quote is cut, the blanks go and the
  // quote is put back, giving 'AB'.
  if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'') return literal;
  // The opening quote stays: it is no blank.
  return std::string(WithoutTrailingBlanks(std::string_view(literal).substr(0, literal.size() - 1))) + "'";
}

}  // namespace

BoundArgument BindArgument(const ArgumentForm& form, const Value& argument) {
  BoundArgument bound;
  // With neither field set, StoredValues makes a null of it.
  if (argument.is_null()) return bound;
  const std::string_view text = WithoutTrailingBlanks(argument.text());
  switch (form.kind) {
    case ArgumentForm::Kind::kWithoutTrailingBlanks:
      bound.text = std::string(text);
      break;
    case ArgumentForm::Kind::kPadded:
      // For char(3) and the text AB, one blank fits and gives 'AB ', while two do not and leave a
      // null. The '?' is in the text either way and needs a value, and a null in an IN list
      // matches no row.
      if (form.blanks <= MostTrailingBlanks(text, form.length)) {
        bound.text = std::string(text) + std::string(static_cast<std::size_t>(form.blanks), ' ');
      }
      break;
    case ArgumentForm::Kind::kMostPadded:
      bound.text = std::string(text) +
                   std::string(static_cast<std::size_t>(MostTrailingBlanks(text, form.length)), ' ');
      break;
    case ArgumentForm::Kind::kIntegerIfIntegral:
      bound.integer = PlainInteger(text);
      break;
  }
  return bound;
}

std::vector<StoredValue> StoredValues(const std::vector<BoundArgument>& arguments) {
  std::vector<StoredValue> values;
  values.reserve(arguments.size());
  // The reference matters: a copy made for each pass would be gone before the values that borrow
  // its text are used.
  for (const BoundArgument& a : arguments) {
    values.push_back(a.integer ? StoredValue::Integer(*a.integer)
                     : a.text  ? StoredValue::Text(*a.text)
                               : StoredValue::Null());
  }
  return values;
}

CharEquality BuildCharEquality(const std::string& column, const ColumnType& type, bool compares_as_declared,
                               bool follows_equality, bool text_only) {
  CharEquality out;
  // SQLite sorts every integer below every text, so a range between two texts would miss a stored
  // integer 2024. Hence the range needs a column that compares as declared or holds only texts.
  if ((compares_as_declared || text_only) && follows_equality) {
    out.sql = column + " >= ? AND " + column + " <= ?";
    out.forms = {{ArgumentForm::Kind::kPadded, 0, type.length()}, {ArgumentForm::Kind::kMostPadded, 0, type.length()}};
    return out;
  }
  // Where the database may hold the integer 2024 in a char column, that is
  // the text '2024' too.
  if (!compares_as_declared) out.forms.push_back({ArgumentForm::Kind::kIntegerIfIntegral});
  // Runs from no blank to the full length: char(3) gives four padded forms, so five '?' with the
  // integer form. The count depends on the type, not on the argument, so the text stays the same
  // for every argument.
  for (int blanks = 0; blanks <= type.length(); ++blanks) {
    out.forms.push_back({ArgumentForm::Kind::kPadded, blanks, type.length()});
  }
  out.sql = column + " IN (";
  for (std::size_t i = 0; i < out.forms.size(); ++i) out.sql += i == 0 ? "?" : ", ?";
  out.sql += ")";
  return out;
}

std::vector<std::size_t> KeyColumns(const RowSetDefinition& definition) {
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < definition.columns.size(); ++i) {
    if (definition.columns[i].key) keys.push_back(i);
  }
  return keys;
}

std::string KeyOrder(const RowSetDefinition& definition) {
  std::string order;
  for (std::size_t k : KeyColumns(definition)) {
    order += (order.empty() ? "" : ", ") + definition.columns[k].database_name();
  }
  return order;
}

std::string SelectList(const RowSetDefinition& definition, std::string_view address,
                       const std::vector<bool>& fetched) {
  std::string list;
  for (std::size_t i = 0; i < definition.columns.size(); ++i) {
    // An empty mask means every column; any other needs an entry for each column of the
    // definition, since it is indexed by column position.
    if (!fetched.empty() && !fetched[i]) continue;
    list += (list.empty() ? "" : ", ") + definition.columns[i].database_name();
  }
  if (!address.empty()) list += (list.empty() ? "" : ", ") + std::string(address);
  return list;
}

BuiltStatement BuildSelect(const RowSetDefinition& definition, bool compares_as_declared, std::string_view address,
                           const std::vector<bool>& fetched, const std::vector<bool>& text_only) {
  BuiltStatement out;
  out.sql = "SELECT " + SelectList(definition, address, fetched) + " FROM " + definition.table;
  bool follows_equality = false;  // an earlier condition of the filter is an equality with an argument
  for (std::size_t i = 0; i < definition.filter.size(); ++i) {
    const FilterCondition& c = definition.filter[i];
    out.sql += i == 0 ? " WHERE " : " AND ";
    const ColumnDefinition* column = definition.FilterColumn(c);
    assert(column && "the parser admits only filters on the definition's columns");
    // Must be called in the order the '?' stand in the text. It records the argument and its form
    // together, so one char(3) equality may list the same argument five times; a literal records
    // nothing.
    auto operand = [&](const ArgumentForm& form) {
      if (!c.argument) return *c.literal;
      out.bound.push_back(ArgumentIndex(definition, *c.argument));
      out.forms.push_back(form);
      return std::string("?");
    };
    switch (column->type.kind()) {
      case ColumnType::Kind::kChar:
        if (c.argument && c.op == FilterCondition::Op::kEqual) {
          // Relies on FilterColumn returning a pointer into definition.columns.
          const std::size_t index = static_cast<std::size_t>(column - definition.columns.data());
          const bool texts = index < text_only.size() && text_only[index];
          CharEquality equality =
              BuildCharEquality(c.column, column->type, compares_as_declared, follows_equality, texts);
          out.sql += equality.sql;
          for (const ArgumentForm& form : equality.forms) operand(form);
          // Set only after the condition is built, so the first such equality gets the IN list and
          // later ones may become ranges. An equality with a literal does not set it.
          follows_equality = true;
        } else {
          const std::string text = c.argument ? operand({ArgumentForm::Kind::kWithoutTrailingBlanks})
                                              : LiteralWithoutTrailingBlanks(*c.literal);
          out.sql += "rtrim(CAST(" + c.column + " AS TEXT), ' ') " + OperatorText(c.op) + " " + text;
        }
        break;
      // For these kinds neither operator nor operand enters the statement and nothing is bound, so
      // the row set's own check has to apply them.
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
        break;
    }
  }
  return out;
}

BuiltStatement BuildDelete(const RowSetDefinition& definition, const std::vector<bool>& null_keys) {
  BuiltStatement out;
  out.sql = "DELETE FROM " + definition.update_table + " WHERE ";
  std::vector<std::size_t> keys = KeyColumns(definition);
  // `null_keys` counts key columns, not all columns: with keys at columns 0 and 3 and {false,
  // true}, the first is tested with '= ?', the second with IS NULL, and `bound` holds only 0.
  assert(null_keys.empty() || null_keys.size() == keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) out.sql += " AND ";
    out.sql += definition.columns[keys[k]].column_name;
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
    // Tells whether a column has been written yet, which i == 0 would not when the leading columns
    // are skipped.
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
