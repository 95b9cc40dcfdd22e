#include "platform/data/row_set_definition_parser.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/definition_line.h"
#include "platform/data/definition_reader.h"
#include "platform/values/numeric_text.h"

namespace ys007 {
namespace {

using Token = DefinitionToken;

// -?digits(.digits)?: the only unquoted literals, so that a literal can never
// be anything but a number in the SQL it is written into.
bool IsNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  // Steps over a run of digits and tells whether there was at least one, which is what refuses an
  // empty text, "-", ".5" and "1.".
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  // Whatever follows the number makes it no number: "-1.50" is used up and passes, "1e5" stops at
  // the 'e' and fails.
  return i == s.size();
}

// For duplicate checks; references are matched by exact spelling in Finish. The size test comes
// first because std::equal reads as many characters of `b` as `a` has, and the casts are needed
// because std::tolower is undefined for negative char values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Gives nullopt for any other spelling, such as "==" or "!=", which ParseFilter turns into the
// error.
std::optional<FilterCondition::Op> ParseOp(std::string_view s) {
  using Op = FilterCondition::Op;
  if (s == "=") return Op::kEqual;
  if (s == "<>") return Op::kNotEqual;
  if (s == "<") return Op::kLess;
  if (s == "<=") return Op::kLessEqual;
  if (s == ">") return Op::kGreater;
  if (s == ">=") return Op::kGreaterEqual;
  return std::nullopt;
}

// A value together with the line it came from, for messages about it that
// can only be given once the whole text is read.
template <class T>
struct Placed {
  int line;
  T value;
};

class Parser : private DefinitionReader {
 public:
  explicit Parser(std::string_view source_name) : DefinitionReader(source_name) {}

  // The number of the last line is kept because a missing line has no place of its own; Finish
  // reports it there.
  Result<RowSetDefinition> Parse(std::string_view text) {
    Result<int> last_line = Read(text, [this](const DefinitionLine& line) { return ParseLine(line); });
    if (!last_line.ok()) return last_line.status();
    return Finish(*last_line);
  }

 private:
  // A quoted token is refused even when its text would be an identifier. `what` opens the message,
  // as in "index column 'a-b' is not an identifier".
  Status CheckIdentifier(int line, const Token& token, std::string_view what) const {
    if (token.quoted || !IsIdentifier(token.text)) {
      return Error(line, std::string(what) + " '" + token.text +
                             "' is not an identifier (letters, digits and '_', not starting with a digit)");
    }
    return Status::Ok();
  }

  // "Table.Column", both parts identifiers.
  Result<std::pair<std::string, std::string>> DatabaseName(int line, const Token& token) const {
    std::size_t point = token.text.find('.');
    // The split is at the first point, so "DYS002.CKJN" gives DYS002 and CKJN, while in "A.B.C"
    // the second part "B.C" still holds a point and is refused. The npos test must precede the
    // substr calls, since npos + 1 wraps to 0.
    if (token.quoted || point == std::string::npos || !IsIdentifier(token.text.substr(0, point)) ||
        !IsIdentifier(token.text.substr(point + 1))) {
      return Error(line, "'" + token.text + "' is not a database name of the form Table.Column");
    }
    return std::pair{token.text.substr(0, point), token.text.substr(point + 1)};
  }

  // For the keywords that appear exactly once: definition, table, update.
  Status Single(int line, const std::vector<Token>& tokens, std::optional<Placed<std::string>>& slot) {
    const std::string& keyword = tokens[0].text;
    if (tokens.size() != 2) return Error(line, "'" + keyword + "' takes exactly one name");
    // A filled slot means the keyword was seen before; its stored line lets the message point to
    // the first one.
    if (slot) {
      return Error(line, "second '" + keyword + "' line (the first is line " + std::to_string(slot->line) + ")");
    }
    if (Status s = CheckIdentifier(line, tokens[1], keyword + " name"); !s.ok()) return s;
    slot = Placed<std::string>{line, tokens[1].text};
    return Status::Ok();
  }

  Status ParseLine(const DefinitionLine& definition_line) {
    const int line = definition_line.number;
    const std::vector<Token>& tokens = definition_line.tokens;
    const std::string& keyword = definition_line.keyword;
    if (keyword == "definition") return Single(line, tokens, name_);
    if (keyword == "table") return Single(line, tokens, table_);
    if (keyword == "update") return Single(line, tokens, update_);
    if (keyword == "argument") return ParseArgument(line, tokens);
    if (keyword == "filter") return ParseFilter(line, tokens);
    if (keyword == "index") return ParseIndex(line, tokens);
    if (keyword == "column") return ParseColumn(line, tokens);
    if (keyword == "label") return ParseLabel(line, tokens);
    return Error(line, "unknown keyword '" + tokens[0].text +
                           "' (expected definition, table, argument, filter, update, index, column or label)");
  }

  Status ParseLabel(int line, const std::vector<Token>& tokens) {
    if (tokens.size() != 3 || !tokens[2].quoted) return Error(line, "'label' takes <language> '<text>'");
    if (Status s = CheckIdentifier(line, tokens[1], "label language"); !s.ok()) return s;
    for (const Placed<std::pair<std::string, std::string>>& l : labels_) {
      if (l.value.first == tokens[1].text) {
        return Error(line, "second label in '" + tokens[1].text + "' (the first is on line " + std::to_string(l.line) + ")");
      }
    }
    labels_.push_back({line, {tokens[1].text, UnquotedText(tokens[2])}});
    return Status::Ok();
  }

  Status ParseArgument(int line, const std::vector<Token>& tokens) {
    if (tokens.size() != 3) return Error(line, "'argument' takes <name> string");
    if (Status s = CheckIdentifier(line, tokens[1], "argument name"); !s.ok()) return s;
    if (tokens[2].quoted || tokens[2].text != "string") {
      return Error(line, "argument type '" + tokens[2].text + "' is not 'string', the only argument type");
    }
    // Names differing only in case count as the same argument, so "ckdm" after "CKDM" is refused.
    for (const Placed<RetrievalArgument>& a : arguments_) {
      if (EqualsIgnoringCase(a.value.name, tokens[1].text)) {
        return Error(line, "argument '" + tokens[1].text + "' is already declared on line " + std::to_string(a.line));
      }
    }
    arguments_.push_back({line, RetrievalArgument{tokens[1].text}});
    return Status::Ok();
  }

  Status ParseFilter(int line, const std::vector<Token>& tokens) {
    if (tokens.size() != 4) return Error(line, "'filter' takes <Table.Column> <op> <operand>");
    Result<std::pair<std::string, std::string>> column = DatabaseName(line, tokens[1]);
    if (!column.ok()) return column.status();
    // A quoted operator is treated as no operator.
    std::optional<FilterCondition::Op> op = tokens[2].quoted ? std::nullopt : ParseOp(tokens[2].text);
    if (!op) return Error(line, "'" + tokens[2].text + "' is not a comparison (= <> < <= > >=)");
    FilterCondition condition;
    condition.column = tokens[1].text;
    condition.op = *op;
    const Token& operand = tokens[3];
    // Quoted is tested first, so a quoted operand is a literal even if its text looks like an
    // argument reference. Each branch that succeeds sets exactly one of literal and argument, as
    // FilterCondition requires.
    if (operand.quoted || IsNumber(operand.text)) {
      condition.literal = operand.text;
    } else if (operand.text.size() > 1 && operand.text[0] == ':' && IsIdentifier(operand.text.substr(1))) {
      condition.argument = operand.text.substr(1);
    } else {
      return Error(line, "operand '" + operand.text + "' is neither :argument, a number nor a quoted string");
    }
    // Whether the column and the argument exist is left to Finish, since their lines may still
    // follow.
    filter_.push_back({line, std::move(condition)});
    return Status::Ok();
  }

  Status ParseIndex(int line, const std::vector<Token>& tokens) {
    if (tokens.size() < 2) return Error(line, "'index' takes one or more column names");
    std::vector<std::string> entries;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      if (Status s = CheckIdentifier(line, tokens[i], "index column"); !s.ok()) return s;
      for (const std::string& e : entries) {
        if (EqualsIgnoringCase(e, tokens[i].text)) return Error(line, "index names '" + e + "' twice");
      }
      entries.push_back(tokens[i].text);
    }
    indexes_.push_back({line, std::move(entries)});
    return Status::Ok();
  }

  Status ParseColumn(int line, const std::vector<Token>& tokens) {
    // Four tokens are the keyword and the three required parts; three more leave room for each
    // flag once.
    if (tokens.size() < 4 || tokens.size() > 7) {
      return Error(line, "'column' takes <name> <Table.Column> <type> [key] [identity] [noupdate]");
    }
    ColumnDefinition column;
    if (Status s = CheckIdentifier(line, tokens[1], "column name"); !s.ok()) return s;
    column.name = tokens[1].text;
    Result<std::pair<std::string, std::string>> database_name = DatabaseName(line, tokens[2]);
    if (!database_name.ok()) return database_name.status();
    column.table_name = database_name->first;
    column.column_name = database_name->second;
    Result<ColumnType> type = ColumnType::Parse(tokens[3].text);
    // The type's own message is wrapped again so that it is reported for this line.
    if (!type.ok()) return Error(line, type.status().message());
    column.type = *type;
    bool noupdate = false;
    for (std::size_t i = 4; i < tokens.size(); ++i) {
      const std::string& flag = tokens[i].text;
      // Points at the bool the flag sets. All three start false, so finding one already true means
      // the flag was repeated. That is why noupdate has a local of its own: updatable starts true.
      bool* target = nullptr;
      if (!tokens[i].quoted && flag == "key") target = &column.key;
      if (!tokens[i].quoted && flag == "identity") target = &column.identity;
      if (!tokens[i].quoted && flag == "noupdate") target = &noupdate;
      if (target == nullptr) {
        return Error(line, "unknown column flag '" + flag + "' (expected key, identity or noupdate)");
      }
      if (*target) return Error(line, "column flag '" + flag + "' given twice");
      *target = true;
    }
    column.updatable = !noupdate;
    // Checked after all flags are read, so "identity key" is as good as "key identity".
    if (column.identity && !column.key) {
      return Error(line, "identity column '" + column.name + "' must also be a key");
    }
    // Both names must be unique: the script name is how a row set finds a column, and the database
    // name is how a filter condition finds one.
    for (const Placed<ColumnDefinition>& other : columns_) {
      if (EqualsIgnoringCase(other.value.name, column.name)) {
        return Error(line, "column name '" + column.name + "' is already used on line " + std::to_string(other.line));
      }
      if (EqualsIgnoringCase(other.value.table_name, column.table_name) &&
          EqualsIgnoringCase(other.value.column_name, column.column_name)) {
        return Error(line, "database name '" + column.database_name() + "' is already used on line " +
                               std::to_string(other.line));
      }
    }
    columns_.push_back({line, std::move(column)});
    return Status::Ok();
  }

  // The checks that need the whole text: required lines and cross references.
  Result<RowSetDefinition> Finish(int last_line) {
    if (!name_) return Error(last_line, "no 'definition' line");
    if (!table_) return Error(last_line, "no 'table' line");
    if (!update_) return Error(last_line, "no 'update' line");
    if (columns_.empty()) return Error(last_line, "no 'column' line");
    if (update_->value != table_->value) {
      return Error(update_->line, "update table '" + update_->value + "' is not the definition's table '" +
                                      table_->value + "'");
    }

    RowSetDefinition definition;
    definition.name = name_->value;
    definition.table = table_->value;
    definition.update_table = update_->value;

    std::optional<int> identity_line;
    bool any_key = false;
    for (Placed<ColumnDefinition>& c : columns_) {
      if (c.value.table_name != definition.table) {
        return Error(c.line, "column '" + c.value.name + "' belongs to table '" + c.value.table_name +
                                 "', not to the definition's table '" + definition.table + "'");
      }
      if (c.value.identity) {
        if (identity_line) {
          return Error(c.line, "second identity column '" + c.value.name + "' (the first is on line " +
                                   std::to_string(*identity_line) + ")");
        }
        identity_line = c.line;
      }
      any_key = any_key || c.value.key;
      definition.columns.push_back(std::move(c.value));
    }
    if (!any_key) return Error(last_line, "no key column: update could not address a row");

    for (Placed<RetrievalArgument>& a : arguments_) definition.arguments.push_back(std::move(a.value));

    for (Placed<FilterCondition>& f : filter_) {
      bool known_column = std::any_of(definition.columns.begin(), definition.columns.end(),
                                      [&](const ColumnDefinition& c) { return c.database_name() == f.value.column; });
      if (!known_column) {
        return Error(f.line, "filter column '" + f.value.column + "' is not a column of the definition");
      }
      if (f.value.argument) {
        bool declared = std::any_of(definition.arguments.begin(), definition.arguments.end(),
                                    [&](const RetrievalArgument& a) { return a.name == *f.value.argument; });
        if (!declared) return Error(f.line, "':" + *f.value.argument + "' is not a declared argument");
      }
      definition.filter.push_back(std::move(f.value));
    }

    for (Placed<std::vector<std::string>>& index : indexes_) {
      for (const std::string& entry : index.value) {
        bool known = std::any_of(definition.columns.begin(), definition.columns.end(),
                                 [&](const ColumnDefinition& c) { return c.column_name == entry; });
        if (!known) return Error(index.line, "index column '" + entry + "' is not a column of the definition");
      }
      definition.indexes.push_back(std::move(index.value));
    }
    for (Placed<std::pair<std::string, std::string>>& l : labels_) definition.labels.push_back(std::move(l.value));
    return definition;
  }

  std::optional<Placed<std::string>> name_;
  std::optional<Placed<std::string>> table_;
  std::optional<Placed<std::string>> update_;
  std::vector<Placed<ColumnDefinition>> columns_;
  std::vector<Placed<RetrievalArgument>> arguments_;
  std::vector<Placed<FilterCondition>> filter_;
  std::vector<Placed<std::vector<std::string>>> indexes_;
  std::vector<Placed<std::pair<std::string, std::string>>> labels_;
};

}  // namespace

// Each call builds its own Parser, so nothing carries over from one text to the next.
Result<RowSetDefinition> ParseRowSetDefinition(std::string_view text, std::string_view source_name) {
  return Parser(source_name).Parse(text);
}

}  // namespace ys007
