/*
 * Binds a definition's filter conditions to one set of arguments, then tests rows against them.
 * The constructor resolves each condition to a column index, the column's type and an operand
 * already converted to that type. Passes reads only those stored conditions and stops at the first
 * that fails, so a row must meet them all. Char columns are compared through CompareChars, and the
 * other kinds through Holds.
 */
#include "platform/data/retrieval_filter.h"

#include <string>

#include "platform/values/char_comparison.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

// The text of a literal as the definition writes it: a number as it stands,
// a quoted string without its quotes ('' inside it is one quote).
std::string LiteralText(const std::string& literal) {
  if (literal.size() < 2 || literal.front() != '\'') return literal;
  std::string text;
  // The bounds leave out both outer quotes. For 'it''s' the first inner quote is added and the
  // second skipped, giving it's.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    text += literal[i];
    if (literal[i] == '\'' && literal[i + 1] == '\'') ++i;
  }
  return text;
}

bool Holds(FilterCondition::Op op, const Value& a, const Value& b) {
  switch (op) {
    case FilterCondition::Op::kEqual: return Equal(a, b);
    case FilterCondition::Op::kNotEqual: return NotEqual(a, b);
    case FilterCondition::Op::kLess: return Less(a, b);
    case FilterCondition::Op::kLessEqual: return LessEqual(a, b);
    case FilterCondition::Op::kGreater: return Greater(a, b);
    case FilterCondition::Op::kGreaterEqual: return GreaterEqual(a, b);
  }
  return false;
}

}  // namespace

RetrievalFilter::RetrievalFilter(const RowSetDefinition& definition, std::span<const Value> arguments) {
  for (const FilterCondition& c : definition.filter) {
    std::optional<std::size_t> column;
    for (std::size_t i = 0; i < definition.columns.size(); ++i) {
      if (SameName(definition.columns[i].database_name(), c.column)) column = i;
    }
    if (!column) continue;  // the parser admits only filters on the definition's columns
    const ColumnType& type = definition.columns[*column].type;
    std::optional<std::string> text;
    if (c.literal) {
      text = LiteralText(*c.literal);
    } else {
      // Stopping at the shorter list means an argument that was not passed leaves text unset, just
      // as a null one does.
      for (std::size_t a = 0; a < definition.arguments.size() && a < arguments.size(); ++a) {
        if (definition.arguments[a].name == *c.argument && !arguments[a].is_null()) text = arguments[a].text();
      }
    }
    // Unset differs from empty here: an empty string is still converted, and only unset text
    // becomes a null operand.
    Result<Value> operand = text ? ToValue(StoredValue::Text(*text), type) : Result<Value>(Value::Null(ValueKind::kText));
    // A failed conversion also ends as null, so the condition stays in the list and rejects every
    // row instead of being dropped.
    conditions_.push_back({*column, type, c.op, operand.ok() ? *operand : Value::Null(ValueKind::kText)});
  }
}

bool RetrievalFilter::Passes(const Row& row) const {
  for (const Condition& c : conditions_) {
    const StoredValue& stored = row.at(c.column);
    // Testing for null before the operator makes even a not-equal condition fail on null, and
    // ensures the operand holds a value when it is read below.
    if (c.operand.is_null() || stored.is_null()) return false;
    if (c.type.kind() == ColumnType::Kind::kChar) {
      // Text held as text compares without a copy; that is nearly every row.
      std::optional<Value> converted;
      // This view points into the row or into converted, which is declared outside the branch so
      // that it outlives the comparison.
      std::string_view text;
      if (stored.kind() == StoredValue::Kind::kText) {
        text = stored.bytes();
      } else {
        Result<Value> value = ToValue(stored, c.type);
        if (!value.ok()) return false;
        converted = std::move(value).value();
        text = converted->text();
      }
      // One three-way result serves all six operators, each testing it against zero.
      const std::strong_ordering order = CompareChars(text, c.operand.text());
      bool holds = false;
      switch (c.op) {
        case FilterCondition::Op::kEqual: holds = order == 0; break;
        case FilterCondition::Op::kNotEqual: holds = order != 0; break;
        case FilterCondition::Op::kLess: holds = order < 0; break;
        case FilterCondition::Op::kLessEqual: holds = order <= 0; break;
        case FilterCondition::Op::kGreater: holds = order > 0; break;
        case FilterCondition::Op::kGreaterEqual: holds = order >= 0; break;
      }
      if (!holds) return false;
      continue;
    }
    Result<Value> value = ToValue(stored, c.type);
    // The ok test must come first, since *value is only there to read after a successful
    // conversion.
    if (!value.ok() || !Holds(c.op, *value, c.operand)) return false;
  }
  return true;
}

}  // namespace ys007
