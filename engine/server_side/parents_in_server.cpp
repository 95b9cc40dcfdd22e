#include "engine/server_side/parents_in_server.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/server_side/server_pair.h"
#include "platform/data/parent_move.h"
#include "platform/data/row_mover.h"
#include "platform/data/statement_builder.h"

namespace ys007 {
namespace {

// Whether the database holds only texts in `column` of the pair's live
// table, so that a statement compares its values as the row set does.
bool HoldsTexts(Transaction& sqlca, const ServerPair& pair, const std::string& column) {
  if (pair.address == "ctid") {
    const std::string* declared = DeclaredTypeIn(pair.live_types, column);
    return declared && DeclaredAsText(*declared);
  }
  Result<std::vector<std::string>> texts = sqlca.TextOnlyColumns(pair.live->update_table);
  return texts.ok() &&
         std::any_of(texts->begin(), texts->end(), [&column](const std::string& t) { return SameName(t, column); });
}

// A number as the definition writes it unquoted: digits, a sign before
// them, a fraction after them.
bool PlainNumber(const std::string& literal) {
  std::size_t i = literal.starts_with('-') ? 1 : 0;
  const std::size_t digits = i;
  while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9') ++i;
  if (i == digits) return false;
  if (i < literal.size() && literal[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9') ++i;
    if (i == fraction) return false;
  }
  return i == literal.size();
}

// The parents' read as a statement makes it: the rows it reads, and of
// those the rows that move and the rows only the program can judge.
struct ParentRead {
  Condition read;
  std::string moves, doubt;
};

// A number column's equality with a number, where the database compares it
// as the row set does: on PostgreSQL a column declared with a binary type
// of its kind (a numeric would be rounded first by the row set), on SQLite
// a value stored as a number of the kind (any other the row set converts,
// and only it can say how: such a row leaves the step to the row path).
bool AddNumberCondition(const ServerPair& pair, const ColumnDefinition& column, const FilterCondition& c,
                        ParentRead& parent) {
  const ColumnType::Kind kind = column.type.kind();
  if ((kind != ColumnType::Kind::kInteger && kind != ColumnType::Kind::kFloat) ||
      c.op != FilterCondition::Op::kEqual || !c.literal || !PlainNumber(*c.literal)) {
    return false;
  }
  const std::string& name = column.column_name;
  const auto also = [](std::string& condition, const std::string& more) {
    condition += (condition.empty() ? "" : " AND ") + more;
  };
  also(parent.read.sql, name + " IS NOT NULL");
  if (pair.address == "ctid") {
    const std::string* declared = DeclaredTypeIn(pair.live_types, name);
    if (!declared) return false;
    const std::string type = LowerCase(*declared);
    const bool integer = type == "integer" || type == "bigint" || type == "smallint";
    if (!integer && !(kind == ColumnType::Kind::kFloat && (type == "double precision" || type == "real"))) {
      return false;
    }
    also(parent.moves, name + " = " + *c.literal);
    return true;
  }
  const std::string stored = kind == ColumnType::Kind::kInteger ? "('integer')" : "('integer', 'real')";
  also(parent.moves, "typeof(" + name + ") IN " + stored + " AND " + name + " = " + *c.literal);
  parent.doubt += (parent.doubt.empty() ? "" : " OR ") + ("typeof(" + name + ") NOT IN " + stored);
  return true;
}

std::optional<ParentRead> ParentsRead(Transaction& sqlca, const ServerPair& pair, const Value& company) {
  RowSetDefinition chars = *pair.live;
  chars.filter.clear();
  ParentRead parent;
  for (const FilterCondition& c : pair.live->filter) {
    const ColumnDefinition* column = pair.live->FilterColumn(c);
    if (!column) return std::nullopt;
    if (column->type.kind() == ColumnType::Kind::kChar) {
      chars.filter.push_back(c);
    } else if (!AddNumberCondition(pair, *column, c, parent)) {
      return std::nullopt;
    }
  }
  if (parent.moves.empty()) return std::nullopt;  // every row read moves: not these steps' parents
  ServerPair char_pair = pair;
  char_pair.live = &chars;
  const std::array<Value, 1> arguments = {company};
  std::optional<Condition> condition = ExactFilter(sqlca, char_pair, arguments);
  if (!condition) return std::nullopt;
  condition->sql += " AND " + parent.read.sql;
  parent.read = std::move(*condition);
  return parent;
}

// A dependant pair's read: its filter but the key's equality (the
// company's rows), and the key column.
struct DependantRead {
  Condition company;
  const ColumnDefinition* key = nullptr;
};

std::optional<DependantRead> DependantsRead(Transaction& sqlca, const ServerPair& pair, const Value& company) {
  const RowSetDefinition& definition = *pair.live;
  if (definition.arguments.size() != 2) return std::nullopt;
  RowSetDefinition rest = definition;
  rest.filter.clear();
  DependantRead read;
  for (const FilterCondition& c : definition.filter) {
    if (!c.argument || *c.argument != definition.arguments[1].name) {
      rest.filter.push_back(c);
      continue;
    }
    if (read.key != nullptr) return std::nullopt;  // the key compared twice
    read.key = definition.FilterColumn(c);
    if (read.key == nullptr || read.key->type.kind() != ColumnType::Kind::kChar || c.op != FilterCondition::Op::kEqual) {
      return std::nullopt;
    }
  }
  if (read.key == nullptr || !HoldsTexts(sqlca, pair, read.key->column_name)) return std::nullopt;
  ServerPair company_pair = pair;
  company_pair.live = &rest;
  const std::array<Value, 2> arguments = {company, Value::Text("")};
  std::optional<Condition> condition = ExactFilter(sqlca, company_pair, arguments);
  if (!condition) return std::nullopt;
  read.company = std::move(*condition);
  return read;
}

TableMove TableMoveOf(const ServerPair& pair, Condition condition, const std::string& key_column) {
  return TableMove{pair.live->update_table, pair.history->update_table, pair.live_columns, pair.history_columns,
                   std::move(condition.sql), std::move(condition.bound), key_column, KeyOrder(*pair.live)};
}

}  // namespace

bool ParentsMovedInServer(Transaction& sqlca, PairMove& parents, std::span<PairMove> dependants,
                          std::string_view key_column, const Value& company, bool once_per_key, SaveRule& saves) {
  if (!ServerMayMove(sqlca, saves)) return false;
  std::optional<ServerPair> parent_pair =
      AddressedPair(sqlca, parents.live(), parents.history(), LayoutRule::kGeneratedIdsInOrder);
  if (!parent_pair || KeyOrder(*parent_pair->live).empty()) return false;
  const std::optional<std::size_t> key = parent_pair->live->ColumnIndex(key_column);
  if (!key) return false;
  const ColumnDefinition& key_definition = parent_pair->live->columns[*key];
  if (key_definition.type.kind() != ColumnType::Kind::kChar ||
      !HoldsTexts(sqlca, *parent_pair, key_definition.column_name)) {
    return false;
  }
  std::optional<ParentRead> parent_read = ParentsRead(sqlca, *parent_pair, company);
  if (!parent_read) return false;

  std::vector<ServerPair> dependant_pairs;
  std::vector<DependantRead> dependant_reads;
  for (PairMove& d : dependants) {
    std::optional<ServerPair> pair = AddressedPair(sqlca, d.live(), d.history(), LayoutRule::kGeneratedIdsInOrder);
    if (!pair || pair->address != parent_pair->address || KeyOrder(*pair->live).empty()) return false;
    std::optional<DependantRead> read = DependantsRead(sqlca, *pair, company);
    if (!read) return false;
    dependant_pairs.push_back(std::move(*pair));
    dependant_reads.push_back(std::move(*read));
  }

  // The row path's delete by key fails on rows that share one, naming it.
  switch (KeysOf(sqlca, parents.live(), *parent_pair, parent_read->read, saves)) {
    case Keys::kUnique: break;
    case Keys::kShared: return false;
    case Keys::kStepFailed: return true;
  }
  for (std::size_t i = 0; i < dependants.size(); ++i) {
    switch (KeysOf(sqlca, dependants[i].live(), dependant_pairs[i], dependant_reads[i].company, saves)) {
      case Keys::kUnique: break;
      case Keys::kShared: return false;
      case Keys::kStepFailed: return true;
    }
  }

  ParentMove move{TableMoveOf(*parent_pair, parent_read->read, key_definition.column_name), parent_read->moves,
                  parent_read->doubt, once_per_key, {}};
  for (std::size_t i = 0; i < dependants.size(); ++i) {
    const ColumnDefinition& carrier = *dependant_reads[i].key;
    move.dependants.push_back(DependantMove{
        TableMoveOf(dependant_pairs[i], dependant_reads[i].company, carrier.column_name), carrier.type.length()});
  }
  Result<ParentMoveCounts> counts = MoveParents(sqlca, parent_pair->address, move);
  if (counts.ok() && counts->undone) return false;
  if (!counts.ok()) {
    sqlca.observer().RowsSaved(parent_pair->live->update_table, 0, 0);
    return FailStep(sqlca, parents.live(), counts.status().WithContext(MovingInDatabase(*parent_pair)), saves);
  }
  // The parents' read reads the rows that stay too, as the row path's does.
  for (std::int64_t i = counts->parents.selected; i < counts->read; ++i) sqlca.observer().RowRead();
  if (!TellAndCheck(sqlca, parents.live(), *parent_pair, counts->parents, saves)) return true;
  for (std::size_t i = 0; i < dependants.size(); ++i) {
    if (!TellAndCheck(sqlca, dependants[i].live(), dependant_pairs[i], counts->dependants[i], saves)) return true;
  }
  return true;
}

}  // namespace ys007
