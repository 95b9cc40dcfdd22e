/*
 * Decides whether a live row set and its history can be moved by statements run in the database,
 * and prepares and checks such a move. AddressedPair comes first, since the other steps work on
 * the ServerPair it yields; ExactFilter turns the live filter into a condition, which KeysOf then
 * uses to look for shared keys. TellAndCheck takes the finished move's counts, reports them and
 * compares them. An empty optional leaves the rows to the row path, while FailStep records an
 * error in sqlca and fails the step's saves.
 */
#include "engine/server_side/server_pair.h"

#include <algorithm>

#include "platform/data/row_mover.h"
#include "platform/values/char_comparison.h"

namespace ys007 {

// Takes "TEXT", "character(8)" and "character varying(20)", in either case of letters;
// "varchar(20)" does not pass.
bool DeclaredAsText(const std::string& type) {
  const std::string lower = LowerCase(type);
  return lower == "text" || lower.starts_with("character");
}

// A table column that the definition lacks would be lost in a move, its row deleted and the copy
// made without it. With no declared types the answer is true, so OneLayout turns empty lists away
// before it asks.
bool CarriesEveryColumn(const RowSetDefinition& definition, const DeclaredTypes& types) {
  return std::all_of(types.begin(), types.end(), [&definition](const auto& column) {
    return std::any_of(definition.columns.begin(), definition.columns.end(),
                       [&column](const ColumnDefinition& c) { return SameName(c.column_name, column.first); });
  });
}

namespace {

// The two definitions have one layout, which the two tables declare alike
// and carry whole; with `generated_ids`, a column that is an identity of both
// belongs to it too.
bool OneLayout(const RowSetDefinition& live, const RowSetDefinition& history, const DeclaredTypes& live_types,
               const DeclaredTypes& history_types, bool generated_ids) {
  if (live.columns.size() != history.columns.size() || live_types.empty() || history_types.empty()) return false;
  for (std::size_t i = 0; i < live.columns.size(); ++i) {
    const ColumnDefinition& a = live.columns[i];
    const ColumnDefinition& b = history.columns[i];
    // Without `generated_ids` an identity on either side refuses the pair; with it, an identity on
    // both sides passes and one on a single side still refuses.
    const bool identities = (a.identity || b.identity) && !(generated_ids && a.identity && b.identity);
    if (!SameName(a.column_name, b.column_name) || !(a.type == b.type) || identities || !b.updatable) return false;
    const std::string* declared_a = DeclaredTypeIn(live_types, a.column_name);
    const std::string* declared_b = DeclaredTypeIn(history_types, b.column_name);
    if (!declared_a || !declared_b || !SameName(*declared_a, *declared_b)) return false;
  }
  return CarriesEveryColumn(live, live_types) && CarriesEveryColumn(history, history_types);
}

}  // namespace

// A step that has already failed, or a transaction that is not open or that the database has
// ended, rules the server's way out before any look-up.
bool ServerMayMove(Transaction& sqlca, const SaveRule& saves) {
  return saves.lb_cg() && sqlca.in_transaction() && !sqlca.ended_by_database();
}

// The result points at the definitions of `live` and `history`, so both row sets must outlive it.
std::optional<ServerPair> AddressedPair(Transaction& sqlca, const RowSet& live, const RowSet& history,
                                        LayoutRule rule) {
  const RowSetDefinition& from = live.definition();
  const RowSetDefinition& into = history.definition();
  // The live rows must be read from the very table they are deleted from, and the history must be
  // another table.
  if (from.update_table.empty() || into.update_table.empty() || !SameName(from.table, from.update_table) ||
      SameName(from.update_table, into.update_table)) {
    return std::nullopt;
  }
  // A look-up that fails leaves the row path, as for the moves by address.
  Result<std::optional<std::string>> address = sqlca.SetAddress(from.update_table, into.update_table);
  if (!address.ok() || !*address || !HasSetShape(**address)) return std::nullopt;
  Result<DeclaredTypes> from_types = sqlca.DeclaredTypes(from.update_table);
  Result<DeclaredTypes> into_types = sqlca.DeclaredTypes(into.update_table);
  if (!from_types.ok() || !into_types.ok()) return std::nullopt;
  ServerPair pair{**address, &from, &into, std::move(*from_types), std::move(*into_types), {}, {}};
  // Here both column lists stay empty and the layouts uncompared, so a caller with this rule
  // cannot build a copy from the lists.
  if (rule == LayoutRule::kAddressesOnly) return pair;
  if (!OneLayout(from, into, pair.live_types, pair.history_types, rule == LayoutRule::kGeneratedIdsInOrder)) {
    return std::nullopt;
  }
  // One index serves both definitions because OneLayout has found them equal in length and order;
  // the two lists therefore stay aligned, entry for entry.
  for (std::size_t i = 0; i < from.columns.size(); ++i) {
    if (into.columns[i].identity) continue;  // numbered by the history table, as the row path's insert leaves it
    pair.live_columns.push_back(from.columns[i].column_name);
    pair.history_columns.push_back(into.columns[i].column_name);
  }
  return pair;
}

// One condition that cannot be expressed exactly refuses the whole filter, since leaving it out
// would move other rows. The bound values stand in the order of their placeholders in the text.
std::optional<Condition> ExactFilter(Transaction& sqlca, const ServerPair& pair, std::span<const Value> arguments) {
  const RowSetDefinition& definition = *pair.live;
  // ctid is PostgreSQL's row address; for such a pair a filter column must also be declared as
  // text, and one with no known declaration refuses.
  const bool text_declared_only = pair.address == "ctid";
  // A failure here does not refuse the filter; it only means that no column is taken to hold texts
  // alone.
  Result<std::vector<std::string>> text_only = sqlca.TextOnlyColumns(definition.update_table);
  Condition condition;
  bool equality_before = false;
  for (const FilterCondition& c : definition.filter) {
    const ColumnDefinition* column = definition.FilterColumn(c);
    if (!column || column->type.kind() != ColumnType::Kind::kChar) return std::nullopt;
    if (c.op != FilterCondition::Op::kEqual && c.op != FilterCondition::Op::kNotEqual) return std::nullopt;
    if (text_declared_only) {
      const std::string* declared = DeclaredTypeIn(pair.live_types, column->column_name);
      if (!declared || !DeclaredAsText(*declared)) return std::nullopt;
    }
    // Stays null when no argument has the name or its value was not passed, which the test below
    // refuses.
    Value operand = Value::Null(ValueKind::kText);
    if (c.literal) {
      if (c.literal->size() < 2 || c.literal->front() != '\'') return std::nullopt;
      std::string text;
      // Drops the outer quotes and halves doubled ones: 'O''B' gives O'B, the second inner quote
      // being skipped by the extra step. The loop bound keeps the look at the next character
      // inside the literal.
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
      // The equality's values are bound before the exact comparison's, as their placeholders come
      // first.
      for (const ArgumentForm& form : equality.forms) condition.bound.push_back(BindArgument(form, operand));
      equality_before = true;
    }
    // Trailing blanks count on neither side: a stored '2024  ' equals the operand '2024'. A null
    // column satisfies neither form, so its row is not selected.
    condition.sql += "rtrim(CAST(" + name + " AS TEXT), ' ') " +
                     (c.op == FilterCondition::Op::kEqual ? "= ?" : "<> ?");
    condition.bound.push_back({std::string(WithoutTrailingBlanks(operand.text())), std::nullopt});
  }
  if (condition.sql.empty()) return std::nullopt;  // a whole table moves by no step's rule
  return condition;
}

std::string MovingInDatabase(const ServerPair& pair) {
  return "moving the rows of " + pair.live->update_table + " into " + pair.history->update_table + " in the database";
}

// The result is always true, the answer a move gives when its attempt failed the step and the row
// path must not follow.
bool FailStep(Transaction& sqlca, RowSet& live, const Status& failure, SaveRule& saves) {
  sqlca.NoteFailure(failure.WithContext(live.definition().name + " (" + live.definition().table + ")"));
  saves.Fail();
  return true;
}

// Asks first whether the key is unique in the table as a whole, and only if not looks for values
// shared under the condition. Unlike in AddressedPair, a failed look-up fails the step, so the
// caller must tell kStepFailed from kShared.
Keys KeysOf(Transaction& sqlca, RowSet& live, const ServerPair& pair, const Condition& condition, SaveRule& saves) {
  const RowSetDefinition& from = *pair.live;
  std::vector<std::string> keys;
  for (std::size_t k : KeyColumns(from)) keys.push_back(from.columns[k].column_name);
  Result<bool> unique = UniqueOn(sqlca, pair.address, from.update_table, keys);
  if (!unique.ok()) {
    FailStep(sqlca, live, unique.status().WithContext(MovingInDatabase(pair)), saves);
    return Keys::kStepFailed;
  }
  if (*unique) return Keys::kUnique;
  Result<std::string> shared = SharedValues(sqlca, from.update_table, keys, condition.sql, condition.bound);
  if (!shared.ok()) {
    FailStep(sqlca, live, shared.status().WithContext(MovingInDatabase(pair)), saves);
    return Keys::kStepFailed;
  }
  return shared->empty() ? Keys::kUnique : Keys::kShared;
}

// True only when as many rows were deleted and inserted as selected; otherwise the step has been
// failed on return. When the counts agree and `saves_told` is not kHere, the two saves are not
// reported here and are left to the caller.
bool TellAndCheck(Transaction& sqlca, RowSet& live, const ServerPair& pair, const SetMoveCounts& counts,
                  SaveRule& saves, SavesTold saves_told) {
  TransactionObserver& observer = sqlca.observer();
  // Told as the row path tells them: each row read, deleted and inserted,
  // here in the database.
  for (std::int64_t i = 0; i < counts.selected; ++i) observer.RowRead();
  for (std::int64_t i = 0; i < counts.deleted; ++i) observer.RowDeleted();
  for (std::int64_t i = 0; i < counts.inserted; ++i) observer.RowInserted();
  const bool agreed = counts.deleted == counts.selected && counts.inserted == counts.selected;
  // A step failed here saves nothing more that could tell its lines.
  if (saves_told == SavesTold::kHere || !agreed) {
    observer.RowsSaved(pair.live->update_table, counts.deleted, 0);
    observer.RowsSaved(pair.history->update_table, 0, counts.inserted);
  }
  if (agreed) return true;
  // A copy missing: a trigger or an ON CONFLICT IGNORE let it pass
  // silently, and its live row would be gone without it.
  const std::string detail =
      counts.inserted < counts.deleted && counts.deleted == counts.selected
          ? "the copies of " + std::to_string(counts.deleted - counts.inserted) + " of the " +
                std::to_string(counts.deleted) + " rows deleted were not inserted (the database ignored it)"
          : std::to_string(counts.selected) + " rows selected, " + std::to_string(counts.deleted) + " deleted, " +
                std::to_string(counts.inserted) + " copied";
  // With 5 selected, 5 deleted and 3 inserted the message names 2 missing copies of 5; with 5, 4
  // and 4 it lists the three counts instead.
  FailStep(sqlca, live, Status::DatabaseError(MovingInDatabase(pair) + ": " + detail), saves);
  return false;
}

}  // namespace ys007
