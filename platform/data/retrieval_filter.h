// RetrievalFilter: a definition's retrieval filter with its arguments bound,
// checked on every row the SELECT returns.
//
// The database compares by the type it stores, which for a table made by
// another tool may not be the type the definition gives the column (SQLite
// keeps the integer 2024 apart from the text '2024' in a column declared
// without a type). The SELECT therefore asks the database for a superset of
// the rows (statement_builder.h), and this filter keeps exactly the rows whose
// values, converted to their columns' types, satisfy every condition by the
// runtime's value rules:
//   - a char column compares as text, trailing blanks aside
//     (char_comparison.h), a number column as a number, a datetime column
//     as a date-time;
//   - a comparison with a null, on either side, is false;
//   - a stored value that cannot be read as its column's type matches no
//     condition, so such a row is never selected for archiving.
// The operands are converted once, when the filter is bound.
#pragma once

#include <span>
#include <vector>

#include "platform/values/row.h"
#include "platform/data/row_set_definition.h"
#include "platform/values/value.h"

namespace ys007 {

class RetrievalFilter {
 public:
  // `arguments` are the retrieve's arguments, in the definition's order.
  RetrievalFilter(const RowSetDefinition& definition, std::span<const Value> arguments);

  bool Passes(const Row& row) const;

 private:
  struct Condition {
    std::size_t column;
    ColumnType type;
    FilterCondition::Op op;
    Value operand;  // of the column's kind; null when the operand is null or does not convert
  };

  std::vector<Condition> conditions_;
};

}  // namespace ys007
