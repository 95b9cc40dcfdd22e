/*
 * Decides once, for a pair of definitions, how each target column gets its value, and then applies
 * that plan to row after row. Between builds the plan: one rule per target column, plus the source
 * columns that have no target. Carry first refuses a row with a value in one of those dropped
 * columns, then builds the copy in target order, sending values that change type through TextOf
 * and Fitting. The first value that cannot be kept ends the row with an error and no copy.
 */
#include "platform/data/column_mapping.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/values/message_text.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

using Kind = ColumnType::Kind;

// "DYS017LS.NTXL VARCHAR(2) holds": the column as its table declares it.
// A declared type that does not show the length the copy keeps to (TEXT, or
// another length) comes behind the definition's own type, which is then the
// limit; without one, the definition's type is all there is to name.
std::string Holder(const ColumnDefinition& target, const ColumnMapping::DeclaredType& declared) {
  const std::string type = declared ? declared(target) : std::string();
  // The parentheses are part of the search: for length 2, "(2)" is not found in "VARCHAR(12)",
  // where a bare "2" would be.
  if (!type.empty() && type.find("(" + std::to_string(target.type.length()) + ")") != std::string::npos) {
    return target.database_name() + " " + type + " holds";
  }
  const std::string defined = target.database_name() + " " + target.type.ToString() + " holds";
  return type.empty() ? defined : defined + " (declared " + type + ")";
}

// The text a converted value becomes in `target`, or why it does not fit.
Result<std::string> Fitting(std::string text, const Value& value, const ColumnDefinition& source,
                            const ColumnDefinition& target, const ColumnMapping::DeclaredType& declared) {
  // Counts bytes, not characters, so a multibyte character uses up several. A text of exactly the
  // column's length fits: five bytes pass in char(5) and are refused in char(4).
  if (text.size() > static_cast<std::size_t>(target.type.length())) {
    return Status::BadData(source.name + " " + ValueForMessage(value) + " takes " + std::to_string(text.size()) +
                           " bytes as text, more than " + Holder(target, declared));
  }
  return text;
}

// The text that `value`, read from `source`, becomes in the char column `target`.
Result<std::string> TextOf(const Value& value, const ColumnDefinition& source, const ColumnDefinition& target,
                           const ColumnMapping::DeclaredType& declared) {
  switch (value.kind()) {
    case ValueKind::kText: return Fitting(value.text(), value, source, target, declared);
    case ValueKind::kInteger: return Fitting(std::to_string(value.integer()), value, source, target, declared);
    case ValueKind::kDecimal: {
      // Brings the number to the source column's scale first, so the text has a fixed number of
      // places: at scale 2, 1234.5 becomes "1234.50" and needs 7 bytes.
      Result<Decimal> scaled = value.decimal().WithScale(source.type.scale());
      if (!scaled.ok()) return scaled.status().WithContext(source.name);
      return Fitting(scaled->ToString(), value, source, target, declared);
    }
    default: break;
  }
  return Status::InvalidArgument(source.name + " cannot be carried over as text");  // refused by Between
}

}  // namespace

Result<ColumnMapping> ColumnMapping::Between(const RowSetDefinition& from, const RowSetDefinition& to) {
  // Collects only key columns, in definition order, so other columns standing between them do not
  // affect the comparison.
  auto key_of = [](const RowSetDefinition& d) {
    std::vector<std::pair<std::string, ColumnType>> key;
    for (const ColumnDefinition& c : d.columns) {
      if (c.key) key.emplace_back(c.name, c.type);
    }
    return key;
  };
  if (key_of(from) != key_of(to)) {
    return Status::InvalidArgument(from.name + " and " + to.name + " do not have the same key");
  }
  ColumnMapping mapping(from, to);
  for (const ColumnDefinition& target : to.columns) {
    // Starts as kNull, and a target column that the source lacks keeps that rule.
    TargetColumn column;
    if (std::optional<std::size_t> source = from.ColumnIndex(target.name)) {
      const ColumnType& type = from.columns[*source].type;
      column.source = *source;
      const Kind kind = type.kind();
      // Works in one direction only, into char. A longer char into a shorter one is accepted here,
      // because whether a text fits is known only per row.
      const bool as_text = target.type.kind() == Kind::kChar &&
                           (kind == Kind::kChar || kind == Kind::kDecimal || kind == Kind::kInteger);
      // Tested before as_text, so a char column of identical type is copied without conversion or
      // length check.
      if (type == target.type) {
        column.rule = Rule::kAsStored;
      } else if (as_text) {
        column.rule = Rule::kAsText;
      } else {
        return Status::InvalidArgument("column " + target.name + " is " + type.ToString() + " in " + from.name +
                                       " and " + target.type.ToString() + " in " + to.name +
                                       ", which cannot be carried over");
      }
    }
    // One entry is pushed per target column, so an index into targets_ is also an index into
    // to.columns; Carry relies on this.
    mapping.targets_.push_back(column);
  }
  for (std::size_t i = 0; i < from.columns.size(); ++i) {
    if (!to.ColumnIndex(from.columns[i].name)) mapping.dropped_.push_back(i);
  }
  return mapping;
}

Result<SharedRow> ColumnMapping::Carry(const Row& row, const DeclaredType& declared) const {
  // Runs before anything is built. The value is converted only to name it in the message, and one
  // that cannot be read still refuses the row, as "a value".
  for (std::size_t i : dropped_) {
    if (row.at(i).is_null()) continue;
    const ColumnDefinition& source = from_->columns[i];
    Result<Value> value = ToValue(row.at(i), source.type);
    return Status::BadData(source.name + " holds " + (value.ok() ? ValueForMessage(*value) : std::string("a value")) +
                           ", and " + to_->table + " has no column for it");
  }
  Row::Builder builder(targets_.size());
  for (std::size_t t = 0; t < targets_.size(); ++t) {
    const TargetColumn& column = targets_[t];
    if (column.rule == Rule::kNull) {
      builder.Add(StoredValue::Null());
      continue;
    }
    const StoredValue stored = row.at(column.source);
    // A null is copied here under the text rule too; further on, TextOf has no case for it and
    // would refuse the row.
    if (column.rule == Rule::kAsStored || stored.is_null()) {
      builder.Add(stored);
      continue;
    }
    const ColumnDefinition& source = from_->columns[column.source];
    const ColumnDefinition& target = to_->columns[t];
    Result<Value> value = ToValue(stored, source.type);
    // Adds the column name here, whereas errors from TextOf already carry it and are returned as
    // they are.
    if (!value.ok()) return value.status().WithContext(source.name);
    Result<std::string> converted = TextOf(*value, source, target, declared);
    if (!converted.ok()) return converted.status();
    builder.Add(StoredValue::Text(*converted));  // the builder copies the bytes
  }
  return builder.Build();
}

}  // namespace ys007
