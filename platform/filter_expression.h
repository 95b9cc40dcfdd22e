// FilterExpression: the expression of a row set's setfilter, compiled against
// the row set's definition.
//
// The language, as the scripts write it:
//   expression  := term { "or" term }
//   term        := factor { "and" factor }
//   factor      := "not" factor | "(" expression ")" | operand op operand
//   operand     := column name | number | 'text' | "text"
//   op          := "=" | "<>" | "<" | "<=" | ">" | ">="
// Keywords and column names are case-insensitive. Inside a quoted text, "~"
// escapes the next character ("~'" is a quote, "~~" a tilde). A comparison
// with a null operand is false, as every comparison of the runtime's values.
// Text compares with text, numbers with numbers; other pairs are rejected when
// the expression is compiled. The empty expression lets every row pass.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/row.h"
#include "platform/row_set_definition.h"
#include "platform/status.h"
#include "platform/value.h"

namespace ys007 {

class FilterExpression {
 public:
  // Compiles `text`; a syntax error or an unknown column is kInvalidArgument.
  static Result<FilterExpression> Compile(std::string_view text, const RowSetDefinition& definition);

  // Whether `row` passes. A stored value that does not fit its column's type is kBadData.
  Result<bool> Evaluate(const Row& row) const;

  const std::string& text() const { return text_; }

 private:
  struct Node;
  class Parser;

  FilterExpression(std::string text, std::shared_ptr<const Node> root, const RowSetDefinition& definition)
      : text_(std::move(text)), root_(std::move(root)), definition_(&definition) {}

  Result<bool> EvaluateNode(const Node& node, const Row& row) const;
  Result<Value> OperandValue(const Node& node, const Row& row) const;

  std::string text_;
  std::shared_ptr<const Node> root_;  // null for the empty expression
  const RowSetDefinition* definition_;
};

}  // namespace ys007
