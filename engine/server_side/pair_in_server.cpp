#include "engine/server_side/pair_in_server.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/row_mover.h"
#include "platform/data/set_move.h"
#include "platform/data/statement_builder.h"
#include "platform/values/char_comparison.h"

namespace ys007 {
namespace {

using DeclaredTypes = std::vector<std::pair<std::string, std::string>>;

bool DeclaredAsText(const std::string& type) {
  std::string lower = type;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "text" || lower.starts_with("character");
}

// The two definitions have one layout, which the two tables declare alike
// and carry whole.
bool OneLayout(const RowSetDefinition& live, const RowSetDefinition& history, const DeclaredTypes& live_types,
               const DeclaredTypes& history_types) {
  if (live.columns.size() != history.columns.size() || live_types.empty() || history_types.empty()) return false;
  for (std::size_t i = 0; i < live.columns.size(); ++i) {
    const ColumnDefinition& a = live.columns[i];
    const ColumnDefinition& b = history.columns[i];
    if (!SameName(a.column_name, b.column_name) || !(a.type == b.type) || a.identity || b.identity || !b.updatable) {
      return false;
    }
    const std::string* declared_a = DeclaredTypeIn(live_types, a.column_name);
    const std::string* declared_b = DeclaredTypeIn(history_types, b.column_name);
    if (!declared_a || !declared_b || !SameName(*declared_a, *declared_b)) return false;
  }
  const auto carried = [](const RowSetDefinition& d, const DeclaredTypes& types) {
    return std::all_of(types.begin(), types.end(), [&d](const auto& column) {
      return std::any_of(d.columns.begin(), d.columns.end(),
                         [&column](const ColumnDefinition& c) { return SameName(c.column_name, column.first); });
    });
  };
  return carried(live, live_types) && carried(history, history_types);
}

struct Condition {
  std::string sql;
  std::vector<BoundArgument> bound;
};

// The retrieval filter as a condition that selects exactly the rows the row
// set's filter keeps (retrieval_filter.h), or nothing when one of its
// conditions is not one a statement decides alike.
std::optional<Condition> ExactFilter(Transaction& sqlca, const RowSetDefinition& definition,
                                     std::span<const Value> arguments, bool text_declared_only,
                                     const DeclaredTypes& types) {
  Result<std::vector<std::string>> text_only = sqlca.TextOnlyColumns(definition.update_table);
  Condition condition;
  bool equality_before = false;
  for (const FilterCondition& c : definition.filter) {
    const ColumnDefinition* column = definition.FilterColumn(c);
    if (!column || column->type.kind() != ColumnType::Kind::kChar) return std::nullopt;
    if (c.op != FilterCondition::Op::kEqual && c.op != FilterCondition::Op::kNotEqual) return std::nullopt;
    if (text_declared_only) {
      const std::string* declared = DeclaredTypeIn(types, column->column_name);
      if (!declared || !DeclaredAsText(*declared)) return std::nullopt;
    }
    Value operand = Value::Null(ValueKind::kText);
    if (c.literal) {
      if (c.literal->size() < 2 || c.literal->front() != '\'') return std::nullopt;
      std::string text;
      for (std::size_t i = 1; i + 1 < c.literal->size(); ++i) {
        text += (*c.literal)[i];
        if ((*c.literal)[i] == '\'' && (*c.literal)[i + 1] == '\'') ++i;
      }
      operand = Value::Text(std::move(text));
    } else {
      for (std::size_t a = 0; a < definition.arguments.size() && a < arguments.size(); ++a) {
        if (definition.arguments[a].name == *c.argument) operand = arguments[a];
      }
    }
    if (operand.is_null() || operand.kind() != ValueKind::kText) return std::nullopt;
    const std::string& name = column->column_name;
    if (!condition.sql.empty()) condition.sql += " AND ";
    if (c.op == FilterCondition::Op::kEqual) {
      // The row set's own equality first, which an index on the column
      // serves; the exact comparison then keeps what it means.
      const bool texts = text_only.ok() && std::any_of(text_only->begin(), text_only->end(), [&name](const std::string& t) {
                           return SameName(t, name);
                         });
      CharEquality equality =
          BuildCharEquality(name, column->type, sqlca.ComparesAsDeclared(), equality_before, texts);
      condition.sql += "(" + equality.sql + ") AND ";
      for (const ArgumentForm& form : equality.forms) condition.bound.push_back(BindArgument(form, operand));
      equality_before = true;
    }
    condition.sql += "rtrim(CAST(" + name + " AS TEXT), ' ') " +
                     (c.op == FilterCondition::Op::kEqual ? "= ?" : "<> ?");
    condition.bound.push_back({std::string(WithoutTrailingBlanks(operand.text())), std::nullopt});
  }
  if (condition.sql.empty()) return std::nullopt;  // a whole table moves by no step's rule
  return condition;
}

std::string PairName(const RowSetDefinition& live, const RowSetDefinition& history) {
  return "moving the rows of " + live.update_table + " into " + history.update_table + " in the database";
}

// The step fails as a failed save fails it.
bool Failed(Transaction& sqlca, RowSet& live, const Status& failure, SaveRule& saves) {
  sqlca.NoteFailure(failure.WithContext(live.definition().name + " (" + live.definition().table + ")"));
  saves.Fail();
  return true;
}

}  // namespace

bool MovedInServer(Transaction& sqlca, RowSet& live, RowSet& history, std::span<const Value> arguments,
                   SaveRule& saves) {
  if (!saves.lb_cg() || !sqlca.in_transaction() || sqlca.ended_by_database()) return false;
  const RowSetDefinition& from = live.definition();
  const RowSetDefinition& into = history.definition();
  if (from.update_table.empty() || into.update_table.empty() || !SameName(from.table, from.update_table) ||
      SameName(from.update_table, into.update_table)) {
    return false;
  }
  // A look-up that fails leaves the row path, as for the moves by address.
  Result<std::optional<std::string>> address = sqlca.RowAddress(from.update_table);
  if (!address.ok() || !*address || !HasSetShape(**address)) return false;
  Result<std::optional<std::string>> into_address = sqlca.RowAddress(into.update_table);
  if (!into_address.ok() || !*into_address || **into_address != **address) return false;
  Result<DeclaredTypes> from_types = sqlca.DeclaredTypes(from.update_table);
  Result<DeclaredTypes> into_types = sqlca.DeclaredTypes(into.update_table);
  if (!from_types.ok() || !into_types.ok() || !OneLayout(from, into, *from_types, *into_types)) return false;
  std::optional<Condition> condition = ExactFilter(sqlca, from, arguments, **address == "ctid", *from_types);
  if (!condition) return false;

  std::vector<std::string> keys;
  for (std::size_t k : KeyColumns(from)) keys.push_back(from.columns[k].column_name);
  Result<bool> unique = UniqueOn(sqlca, **address, from.update_table, keys);
  if (!unique.ok()) return Failed(sqlca, live, unique.status().WithContext(PairName(from, into)), saves);
  if (!*unique) {
    Result<std::string> shared = SharedValues(sqlca, from.update_table, keys, condition->sql, condition->bound);
    if (!shared.ok()) return Failed(sqlca, live, shared.status().WithContext(PairName(from, into)), saves);
    if (!shared->empty()) return false;  // the row path fails on them, naming the key
  }

  SetMove move{from.update_table, into.update_table, {}, {}, condition->sql, condition->bound};
  for (std::size_t i = 0; i < from.columns.size(); ++i) {
    move.from_columns.push_back(from.columns[i].column_name);
    move.into_columns.push_back(into.columns[i].column_name);
  }
  Result<SetMoveCounts> counts = MoveWhere(sqlca, **address, move);
  if (counts.ok() && counts->undone) return false;
  TransactionObserver& observer = sqlca.observer();
  if (!counts.ok()) {
    observer.RowsSaved(from.update_table, 0, 0);
    return Failed(sqlca, live, counts.status().WithContext(PairName(from, into)), saves);
  }
  // Told as the row path tells them: each row read, deleted and inserted,
  // here in the database.
  for (std::int64_t i = 0; i < counts->selected; ++i) observer.RowRead();
  for (std::int64_t i = 0; i < counts->deleted; ++i) observer.RowDeleted();
  for (std::int64_t i = 0; i < counts->inserted; ++i) observer.RowInserted();
  observer.RowsSaved(from.update_table, counts->deleted, 0);
  observer.RowsSaved(into.update_table, 0, counts->inserted);
  if (counts->deleted != counts->selected || counts->inserted != counts->selected) {
    // A copy missing: a trigger or an ON CONFLICT IGNORE let it pass
    // silently, and its live row would be gone without it.
    const std::string detail =
        counts->inserted < counts->deleted && counts->deleted == counts->selected
            ? "the copies of " + std::to_string(counts->deleted - counts->inserted) + " of the " +
                  std::to_string(counts->deleted) + " rows deleted were not inserted (the database ignored it)"
            : std::to_string(counts->selected) + " rows selected, " + std::to_string(counts->deleted) +
                  " deleted, " + std::to_string(counts->inserted) + " copied";
    return Failed(sqlca, live, Status::DatabaseError(PairName(from, into) + ": " + detail), saves);
  }
  return true;
}

}  // namespace ys007
