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
//
// A conjunction whose comparisons are each either between two literals or an
// inequality of one and the same text column with a text literal (the
// exclusion list "1=1 and cpjh <> 'A' and cpjh <> 'B' ...") is recognised when
// it is compiled and evaluated as one lookup in the set of those literals, so
// filtering n rows against m exclusions costs n lookups, not n × m
// comparisons. Everything else is evaluated as written. Both give the same
// answer for every row, null included.
//
// A compiled expression is immutable and may be copied and used from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/values/row.h"
#include "platform/data/row_set_definition.h"
#include "platform/values/status.h"
#include "platform/values/value.h"

namespace ys007 {

class FilterExpression {
 public:
  // Compiles `text`; a syntax error or an unknown column is kInvalidArgument.
  static Result<FilterExpression> Compile(std::string_view text, const RowSetDefinition& definition);

  // Whether `row` passes. A stored value that does not fit its column's type is kBadData.
  Result<bool> Evaluate(const Row& row) const;

  const std::string& text() const { return text_; }

  // The columns it reads, by index in the definition, each once.
  std::vector<std::size_t> Columns() const;

 private:
  struct Node;
  struct Exclusions;
  class Parser;

  FilterExpression(std::string text, std::shared_ptr<const Node> root, std::shared_ptr<const Exclusions> exclusions,
                   const RowSetDefinition& definition)
      : text_(std::move(text)), root_(std::move(root)), exclusions_(std::move(exclusions)), definition_(&definition) {}

  // The set form of `root`, or null when it is not a conjunction of that shape.
  static std::shared_ptr<const Exclusions> Recognise(const Node& root, const RowSetDefinition& definition);

  Result<bool> EvaluateNode(const Node& node, const Row& row) const;
  Result<Value> OperandValue(const Node& node, const Row& row) const;
  Result<Value> ColumnValue(std::size_t column, const Row& row) const;

  std::string text_;
  std::shared_ptr<const Node> root_;              // null for the empty expression
  std::shared_ptr<const Exclusions> exclusions_;  // set when root_ has the recognised form; used instead of it
  const RowSetDefinition* definition_;
};

// `text` as a quoted text of the language: the literal stands for exactly
// these bytes, whatever they are (quotes, "~", backslashes, words of the
// language, bytes that are not UTF-8).
std::string FilterTextLiteral(std::string_view text);

}  // namespace ys007
