// ColumnMapping: how a row of one definition is carried into another
// definition of the same rows whose columns differ, as a history table that
// keeps some figures as text, has columns of its own or lacks one of the live
// table's.
//
// Both definitions must have the same key (names and types, in order); the
// other columns are matched by name, wherever they stand:
//
//   source column      target column of that name      the copy holds
//   same type          same type                       the value as stored
//   char(m)            char(n)                         the text, if it fits n bytes
//   decimal(s)         char(n)                         its decimal text with exactly s places
//                                                      ("1234.50"), if it fits n bytes
//   integer            char(n)                         its decimal text ("-12"), if it fits n bytes
//   -                  a column the source lacks       null
//   a column the       -                               nothing: the value must be null
//   target lacks
//
// Any other pair of types refuses the mapping when it is built. A copy is
// made only when it keeps every value: a text that does not fit, a decimal
// with more places than its column's scale, a value that does not read as its
// column's type, or a non-null value the target has no column for refuses
// that row. Nothing is rounded, cut or dropped.
//
// A ColumnMapping refers to the two definitions, which must outlive it. It is
// immutable once built and may be used from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/values/row.h"
#include "platform/data/row_set_definition.h"
#include "platform/values/status.h"

namespace ys007 {

class ColumnMapping {
 public:
  // kInvalidArgument, naming the column, when the keys differ or a column of
  // the same name cannot be carried over.
  static Result<ColumnMapping> Between(const RowSetDefinition& from, const RowSetDefinition& to);

  const RowSetDefinition& from() const { return *from_; }
  const RowSetDefinition& to() const { return *to_; }

  // The type a column of `to` is declared with, as the database declares it
  // ("VARCHAR(2)", "character varying(2)"); empty when it declares none or
  // cannot tell. Asked only for a message.
  using DeclaredType = std::function<std::string(const ColumnDefinition&)>;

  // `row` (of `from`) in the layout of `to`; kBadData when the copy would lose
  // a value, with a message that names the column and the value, and a column
  // too narrow by its declared type where `declared` tells it.
  Result<SharedRow> Carry(const Row& row, const DeclaredType& declared = nullptr) const;

 private:
  enum class Rule { kNull, kAsStored, kAsText };
  struct TargetColumn {
    Rule rule = Rule::kNull;
    std::size_t source = 0;  // index in `from`, unless kNull
  };

  ColumnMapping(const RowSetDefinition& from, const RowSetDefinition& to) : from_(&from), to_(&to) {}

  const RowSetDefinition* from_;
  const RowSetDefinition* to_;
  std::vector<TargetColumn> targets_;  // one per column of `to`, in order
  std::vector<std::size_t> dropped_;   // columns of `from` that `to` lacks
};

}  // namespace ys007
