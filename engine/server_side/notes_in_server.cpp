#include "engine/server_side/notes_in_server.h"

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/server_side/note_statements.h"
#include "engine/server_side/server_pair.h"
#include "platform/data/row_mover.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

const ColumnDefinition* Column(const RowSetDefinition& d, const char* name) {
  const std::optional<std::size_t> i = d.ColumnIndex(name);
  return i ? &d.columns[*i] : nullptr;
}

// The notes' filter taken apart: its char conditions, for ExactFilter, and
// its conditions on numbers, each an equality with an integer literal.
struct NotesFilter {
  RowSetDefinition chars;
  std::vector<std::string> settled, settled_columns;
};

std::optional<NotesFilter> SplitNotesFilter(const RowSetDefinition& d) {
  NotesFilter split{d, {}, {}};
  split.chars.filter.clear();
  for (const FilterCondition& c : d.filter) {
    const ColumnDefinition* column = d.FilterColumn(c);
    if (!column) return std::nullopt;
    if (column->type.kind() == ColumnType::Kind::kChar) {
      split.chars.filter.push_back(c);
      continue;
    }
    // An integer is read alike by the program (as its column's type) and by
    // the database.
    const std::optional<std::int64_t> integer = c.literal ? PlainInteger(*c.literal) : std::nullopt;
    if (column->type.kind() == ColumnType::Kind::kDateTime || c.op != FilterCondition::Op::kEqual || !integer) {
      return std::nullopt;
    }
    split.settled.push_back(column->column_name + " = " + std::to_string(*integer));
    split.settled_columns.push_back(column->column_name);
  }
  return split;
}

// The usage rows' filter with its company condition alone, when it is the
// company's and the note number's equalities the step reads by.
std::optional<RowSetDefinition> UsageCompanyFilter(const RowSetDefinition& d) {
  const ColumnDefinition* number = Column(d, "cpjh");
  if (d.filter.size() != 2 || d.arguments.size() != 2 || !number) return std::nullopt;
  RowSetDefinition company = d;
  company.filter.clear();
  for (const FilterCondition& c : d.filter) {
    if (c.op != FilterCondition::Op::kEqual || !c.argument) return std::nullopt;
    if (d.FilterColumn(c) == number) {
      if (*c.argument != d.arguments[1].name) return std::nullopt;
    } else if (*c.argument == d.arguments[0].name) {
      company.filter.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  if (company.filter.size() != 1) return std::nullopt;
  return company;
}

// PostgreSQL: whether `column` of the pair's live table is declared as one
// of the types `fits` takes.
template <typename Fits>
bool DeclaredAs(const ServerPair& pair, const std::string& column, Fits fits) {
  const std::string* declared = DeclaredTypeIn(pair.live_types, column);
  return declared && fits(LowerCase(*declared));
}

bool TextType(const std::string& t) { return t == "text" || t.starts_with("character varying"); }
bool ExactNumberType(const std::string& t) {
  return t.starts_with("numeric") || t == "integer" || t == "bigint" || t == "smallint";
}
bool FlagType(const std::string& t) {
  return t == "double precision" || t == "real" || t == "integer" || t == "bigint" || t == "smallint";
}

// The pair's live table as the statements read it, or nothing.
std::optional<CompanyRows> CompanyRowsOf(Transaction& sqlca, const ServerPair& pair, const RowSetDefinition& filter,
                                         const Value& company, const ColumnDefinition& number,
                                         const ColumnDefinition& amount) {
  ServerPair narrowed = pair;
  narrowed.live = &filter;
  const std::array<Value, 1> arguments = {company};
  std::optional<Condition> condition = ExactFilter(sqlca, narrowed, arguments);
  if (!condition) return std::nullopt;
  return CompanyRows{pair.live->update_table, pair.history->update_table, pair.live_columns, pair.history_columns,
                     condition->sql, condition->bound, number.column_name, amount.column_name};
}

void TellFirstSave(Transaction& sqlca, const ServerPair& uses) {
  // The row path's save of the usage rows' pair before it reads a note.
  sqlca.observer().RowsSaved(uses.live->update_table, 0, 0);
  sqlca.observer().RowsSaved(uses.history->update_table, 0, 0);
}

// The step's pairs as the statements take them, or nothing where they
// cannot.
std::optional<NoteMove> MoveOf(Transaction& sqlca, const ServerPair& note_pair, const ServerPair& use_pair,
                               const Value& company) {
  const RowSetDefinition& note_rows = *note_pair.live;
  const RowSetDefinition& use_rows = *use_pair.live;
  const ColumnDefinition* note_number = Column(note_rows, "cpjh");
  const ColumnDefinition* note_amount = Column(note_rows, "nhpje");
  const ColumnDefinition* use_number = Column(use_rows, "cpjh");
  const ColumnDefinition* use_amount = Column(use_rows, "nfpje");
  if (!note_number || !note_amount || !use_number || !use_amount ||
      use_number->type.kind() != ColumnType::Kind::kChar || note_number->type.kind() != ColumnType::Kind::kChar ||
      use_amount->type.kind() != ColumnType::Kind::kDecimal || note_amount->type.kind() != ColumnType::Kind::kDecimal) {
    return std::nullopt;
  }
  std::optional<NotesFilter> note_filter = SplitNotesFilter(note_rows);
  std::optional<RowSetDefinition> use_filter = UsageCompanyFilter(use_rows);
  if (!note_filter || !use_filter) return std::nullopt;
  if (note_pair.address == "ctid") {
    bool declared = DeclaredAs(note_pair, note_number->column_name, TextType) &&
                    DeclaredAs(use_pair, use_number->column_name, TextType) &&
                    DeclaredAs(note_pair, note_amount->column_name, ExactNumberType) &&
                    DeclaredAs(use_pair, use_amount->column_name, ExactNumberType);
    for (const std::string& c : note_filter->settled_columns) declared = declared && DeclaredAs(note_pair, c, FlagType);
    if (!declared) return std::nullopt;
  }
  std::optional<CompanyRows> notes =
      CompanyRowsOf(sqlca, note_pair, note_filter->chars, company, *note_number, *note_amount);
  std::optional<CompanyRows> uses = CompanyRowsOf(sqlca, use_pair, *use_filter, company, *use_number, *use_amount);
  if (!notes || !uses) return std::nullopt;
  NoteMove move{*notes, *uses, note_filter->settled, note_filter->settled_columns, use_number->type.length(), {}};
  for (std::size_t k : KeyColumns(use_rows)) move.use_keys.push_back(use_rows.columns[k].column_name);
  return move;
}

}  // namespace

bool NotesMovedInServer(Transaction& sqlca, RowSet& notes, RowSet& notes_history, RowSet& usage,
                        RowSet& usage_history, const Value& company, SaveRule& saves) {
  if (!ServerMayMove(sqlca, saves)) return false;
  std::optional<ServerPair> note_pair = AddressedPair(sqlca, notes, notes_history);
  if (!note_pair) return false;
  std::optional<ServerPair> use_pair = AddressedPair(sqlca, usage, usage_history);
  if (!use_pair || use_pair->address != note_pair->address) return false;
  std::optional<NoteMove> move = MoveOf(sqlca, *note_pair, *use_pair, company);
  if (!move) return false;
  // The row path deletes by key: rows that share one it fails on.
  for (const auto& [rows, pair, read] : {std::tuple{&notes, &*note_pair, &move->notes},
                                         std::tuple{&usage, &*use_pair, &move->uses}}) {
    switch (KeysOf(sqlca, *rows, *pair, Condition{read->where, read->bound}, saves)) {
      case Keys::kUnique: break;
      case Keys::kShared: return false;
      case Keys::kStepFailed: return true;
    }
  }

  Result<NoteMoveCounts> counts = MoveNotes(sqlca, note_pair->address, *move);
  if (counts.ok() && counts->undone) return false;
  TellFirstSave(sqlca, *use_pair);
  if (!counts.ok()) {
    sqlca.observer().RowsSaved(note_pair->live->update_table, 0, 0);
    return FailStep(sqlca, notes, counts.status().WithContext(MovingInDatabase(*note_pair)), saves);
  }
  // The reads TellAndCheck does not tell: the notes read that stay, every
  // settled note's usage rows as its sum read them, and what the reads of the
  // moving notes' usage returned beyond the rows that move.
  const std::int64_t reads = counts->notes_read - counts->notes.selected + counts->uses_summed + counts->uses_read -
                             counts->uses.selected;
  for (std::int64_t i = 0; i < reads; ++i) sqlca.observer().RowRead();
  if (TellAndCheck(sqlca, notes, *note_pair, counts->notes, saves)) {
    TellAndCheck(sqlca, usage, *use_pair, counts->uses, saves);
  }
  return true;
}

}  // namespace ys007
