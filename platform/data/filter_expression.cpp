/*
 * Turns the text of a row filter into a tree of shared, immutable nodes and tells from it whether
 * a row passes. Compile runs a recursive-descent Parser, one function per level of precedence, and
 * then offers the root to Recognise, which may reduce it to a set of excluded texts. Evaluate uses
 * that set when there is one and walks the tree otherwise. Both ways read the row through
 * ColumnValue and the definition given to Compile; only its address is kept, so the definition
 * must outlive the expression and its copies.
 */
#include "platform/data/filter_expression.h"

#include <algorithm>

#include <cctype>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/values/stored_value_conversion.h"

namespace ys007 {

namespace {

enum class Op { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

bool Holds(Op op, const Value& a, const Value& b) {
  switch (op) {
    case Op::kEqual: return Equal(a, b);
    case Op::kNotEqual: return NotEqual(a, b);
    case Op::kLess: return Less(a, b);
    case Op::kLessEqual: return LessEqual(a, b);
    case Op::kGreater: return Greater(a, b);
    case Op::kGreaterEqual: return GreaterEqual(a, b);
  }
  return false;
}

}  // namespace

// One struct serves every kind, and each kind fills only its own fields. Columns relies on the
// others staying empty, as it follows operands, left and right of every node without asking for
// the kind.
struct FilterExpression::Node {
  enum class Kind { kOr, kAnd, kNot, kCompare, kColumn, kLiteral };

  Kind kind;
  Op op = Op::kEqual;
  // Or and and hold all their operands side by side, in order, so that a
  // list of thousands of conjuncts is one node, not a chain thousands deep.
  std::vector<std::shared_ptr<const Node>> operands;
  std::shared_ptr<const Node> left, right;  // operands of compare; left of not
  std::size_t column = 0;                   // kColumn
  Value literal = Value::Null(ValueKind::kText);  // kLiteral
};

// The recognised conjunction: the literal comparisons are decided once, and a
// row passes when they all held and its text in `column` is none of `texts`.
struct FilterExpression::Exclusions {
  bool literals_hold = true;
  std::optional<std::size_t> column;  // none when the conjunction compares only literals
  std::unordered_set<std::string> texts;
};

namespace {

// The classes that decide which operands may meet in a comparison. No literal is of class
// kDateTime, so a kDateTime column can be compared only with another one.
enum class OperandClass { kText, kNumber, kDateTime };

OperandClass ClassOfColumn(const ColumnType& type) {
  switch (type.kind()) {
    case ColumnType::Kind::kChar: return OperandClass::kText;
    case ColumnType::Kind::kDateTime: return OperandClass::kDateTime;
    default: return OperandClass::kNumber;
  }
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// Every parse function leaves pos_ just behind what it consumed, and pos_ never exceeds the size
// of the text. The text and the definition are borrowed and must stay alive while it parses.
class FilterExpression::Parser {
 public:
  Parser(std::string_view text, const RowSetDefinition& definition) : text_(text), definition_(definition) {}

  Result<std::shared_ptr<const Node>> ParseAll() {
    auto root = ParseOr();
    if (!root.ok()) return root;
    SkipSpace();
    // ParseOr stops without an error at whatever cannot continue the expression, so leftovers are
    // caught here: for a number column n, "n = 1 n = 2" stops at the second n and is reported at
    // position 7.
    if (pos_ != text_.size()) return Error("unexpected text");
    return root;
  }

 private:
  using NodeResult = Result<std::shared_ptr<const Node>>;

  Status Error(const std::string& what) const {
    return Status::InvalidArgument("filter \"" + std::string(text_) + "\": " + what + " at position " +
                                   std::to_string(pos_ + 1));
  }

  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Consumes the keyword `word` when it stands next as a whole word.
  bool Keyword(std::string_view word) {
    SkipSpace();
    if (text_.size() - pos_ < word.size() || !EqualsIgnoreCase(text_.substr(pos_, word.size()), word)) return false;
    std::size_t end = pos_ + word.size();
    // A letter, digit or underscore behind the word makes it part of a longer name: a column
    // called order does not begin with the keyword "or".
    if (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) return false;
    pos_ = end;
    return true;
  }

  // operand { keyword operand }, as one node of `kind` when there are several.
  template <class ParseOperandFn>
  NodeResult ParseList(Node::Kind kind, std::string_view keyword, ParseOperandFn parse_operand) {
    NodeResult first = parse_operand();
    // A single operand comes back as it is, with no list node around it, so a lone comparison
    // reaches Recognise as a kCompare root.
    if (!first.ok() || !Keyword(keyword)) return first;
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->operands.push_back(*first);
    do {
      NodeResult next = parse_operand();
      if (!next.ok()) return next;
      n->operands.push_back(*next);
    } while (Keyword(keyword));
    return std::shared_ptr<const Node>(std::move(n));
  }

  // An "or" takes whole and-lists as operands, which makes "and" bind tighter: "a = 1 or b = 2 and
  // c = 3" becomes a kOr of the first comparison and a kAnd of the other two.
  NodeResult ParseOr() { return ParseList(Node::Kind::kOr, "or", [this] { return ParseAnd(); }); }
  NodeResult ParseAnd() { return ParseList(Node::Kind::kAnd, "and", [this] { return ParseFactor(); }); }

  NodeResult ParseFactor() {
    if (Keyword("not")) {
      // Takes one factor, not a list, so "not a = 1 and b = 2" negates only the first comparison.
      NodeResult inner = ParseFactor();
      if (!inner.ok()) return inner;
      auto n = std::make_shared<Node>();
      n->kind = Node::Kind::kNot;
      n->left = *inner;
      return std::shared_ptr<const Node>(std::move(n));
    }
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '(') {
      // A parenthesis opens either a nested expression or, never in this
      // language, a parenthesised operand; try the expression.
      ++pos_;
      NodeResult inner = ParseOr();
      if (!inner.ok()) return inner;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ')') return Error("missing ')'");
      ++pos_;
      // Parentheses leave no node of their own. A list wholly inside them can still be recognised,
      // but a parenthesised and-list within another stays a nested kAnd, which Recognise turns
      // down.
      return inner;
    }
    return ParseComparison();
  }

  NodeResult ParseComparison() {
    std::optional<OperandClass> left_class, right_class;
    NodeResult left = ParseOperand(left_class);
    if (!left.ok()) return left;
    SkipSpace();
    Op op;
    // The two-character operators are tried first; otherwise "<=" would match as "<" and leave its
    // "=" to fail as an operand. At the end of the text substr gives an empty view, which matches
    // none of them.
    if (text_.substr(pos_, 2) == "<>") { op = Op::kNotEqual; pos_ += 2; }
    else if (text_.substr(pos_, 2) == "<=") { op = Op::kLessEqual; pos_ += 2; }
    else if (text_.substr(pos_, 2) == ">=") { op = Op::kGreaterEqual; pos_ += 2; }
    else if (text_.substr(pos_, 1) == "=") { op = Op::kEqual; pos_ += 1; }
    else if (text_.substr(pos_, 1) == "<") { op = Op::kLess; pos_ += 1; }
    else if (text_.substr(pos_, 1) == ">") { op = Op::kGreater; pos_ += 1; }
    else return Error("expected a comparison operator");
    NodeResult right = ParseOperand(right_class);
    if (!right.ok()) return right;
    if (left_class != right_class) return Error("the two sides of a comparison have different types");
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::kCompare;
    n->op = op;
    n->left = *left;
    n->right = *right;
    return std::shared_ptr<const Node>(std::move(n));
  }

  NodeResult ParseOperand(std::optional<OperandClass>& operand_class) {
    SkipSpace();
    if (pos_ >= text_.size()) return Error("expected an operand");
    auto n = std::make_shared<Node>();
    char c = text_[pos_];
    if (c == '\'' || c == '"') {
      std::string bytes;
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) return Error("unterminated text");
        char d = text_[pos_++];
        if (d == c) break;
        // The byte after the tilde is consumed here, so an escaped quote is never taken for the
        // closing one. Only n, t and r become control characters: 'a~nb' holds a line feed, while
        // 'a~xb' is just axb.
        if (d == '~') {
          if (pos_ >= text_.size()) return Error("unterminated text");
          char e = text_[pos_++];
          bytes += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else {
          bytes += d;
        }
      }
      n->kind = Node::Kind::kLiteral;
      n->literal = Value::Text(std::move(bytes));
      operand_class = OperandClass::kText;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      std::size_t start = pos_;
      ++pos_;
      while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) ++pos_;
      Result<Decimal> number = Decimal::Parse(text_.substr(start, pos_ - start));
      if (!number.ok()) return Error("bad number");
      n->kind = Node::Kind::kLiteral;
      n->literal = Value::FromDecimal(*number);
      operand_class = OperandClass::kNumber;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
      std::string_view name = text_.substr(start, pos_ - start);
      std::optional<std::size_t> index;
      for (std::size_t i = 0; i < definition_.columns.size(); ++i) {
        if (EqualsIgnoreCase(definition_.columns[i].name, name)) index = i;
      }
      if (!index) {
        // Goes back so that the error gives the position where the unknown name begins, not where
        // it ends.
        pos_ = start;
        return Error("unknown column '" + std::string(name) + "'");
      }
      n->kind = Node::Kind::kColumn;
      n->column = *index;
      operand_class = ClassOfColumn(definition_.columns[*index].type);
    } else {
      return Error("expected an operand");
    }
    return std::shared_ptr<const Node>(std::move(n));
  }

  std::string_view text_;
  const RowSetDefinition& definition_;
  std::size_t pos_ = 0;
};

Result<FilterExpression> FilterExpression::Compile(std::string_view text, const RowSetDefinition& definition) {
  // Trimmed only to see whether there is anything to compile. The parser gets the text as passed
  // in, so error positions count leading spaces too.
  std::string_view trimmed = text;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  if (trimmed.empty()) return FilterExpression(std::string(text), nullptr, nullptr, definition);
  Parser parser(text, definition);
  auto root = parser.ParseAll();
  if (!root.ok()) return root.status();
  std::shared_ptr<const Exclusions> exclusions = Recognise(**root, definition);
  return FilterExpression(std::string(text), *root, std::move(exclusions), definition);
}

// Gives up with null at the first conjunct that does not fit, and Evaluate then walks the tree. A
// root that is no kAnd counts as a conjunction of one, so "cpjh <> 'A'" alone becomes a set of one
// text.
std::shared_ptr<const FilterExpression::Exclusions> FilterExpression::Recognise(const Node& root,
                                                                                const RowSetDefinition& definition) {
  std::vector<const Node*> conjuncts;
  if (root.kind == Node::Kind::kAnd) {
    for (const auto& operand : root.operands) conjuncts.push_back(operand.get());
  } else {
    conjuncts.push_back(&root);
  }
  auto exclusions = std::make_shared<Exclusions>();
  for (const Node* c : conjuncts) {
    if (c->kind != Node::Kind::kCompare) return nullptr;
    const Node* column = c->left.get();
    const Node* literal = c->right.get();
    // Puts the column first whichever side it was written on, as in "'A' <> cpjh". If a literal
    // still stands there, both sides are literals; the comparison then goes back to c->left and
    // c->right, because order counts: 1 < 2 holds, 2 < 1 does not.
    if (column->kind == Node::Kind::kLiteral) std::swap(column, literal);
    if (column->kind == Node::Kind::kLiteral) {
      exclusions->literals_hold = exclusions->literals_hold && Holds(c->op, c->left->literal, c->right->literal);
      continue;
    }
    // A text column against a text literal (the parser admits no other pair
    // with a column of text), one and the same column throughout.
    if (c->op != Op::kNotEqual || literal->kind != Node::Kind::kLiteral ||
        definition.columns[column->column].type.kind() != ColumnType::Kind::kChar ||
        (exclusions->column && *exclusions->column != column->column)) {
      return nullptr;
    }
    exclusions->column = column->column;
    exclusions->texts.insert(literal->literal.text());
  }
  return exclusions;
}

Result<Value> FilterExpression::ColumnValue(std::size_t index, const Row& row) const {
  const ColumnDefinition& column = definition_->columns[index];
  Result<Value> value = ToValue(row.at(index), column.type);
  if (!value.ok()) return value.status().WithContext("column " + column.name);
  return value;
}

Result<Value> FilterExpression::OperandValue(const Node& node, const Row& row) const {
  if (node.kind == Node::Kind::kLiteral) return node.literal;
  return ColumnValue(node.column, row);
}

Result<bool> FilterExpression::EvaluateNode(const Node& node, const Row& row) const {
  switch (node.kind) {
    case Node::Kind::kOr:
    case Node::Kind::kAnd: {
      const bool is_or = node.kind == Node::Kind::kOr;
      for (const auto& operand : node.operands) {
        Result<bool> value = EvaluateNode(*operand, row);
        // Stops at a failure or at the operand that settles the list, a true one for "or", a false
        // one for "and". Later operands are not evaluated, so a bad value in their columns does
        // not fail the row.
        if (!value.ok() || *value == is_or) return value;
      }
      return !is_or;
    }
    case Node::Kind::kNot: {
      Result<bool> inner = EvaluateNode(*node.left, row);
      if (!inner.ok()) return inner;
      // There is no third state for null: when n is null, "n = 1" is false and "not n = 1"
      // therefore true, whereas "n <> 1" is false.
      return !*inner;
    }
    case Node::Kind::kCompare: {
      Result<Value> a = OperandValue(*node.left, row);
      if (!a.ok()) return a.status();
      Result<Value> b = OperandValue(*node.right, row);
      if (!b.ok()) return b.status();
      return Holds(node.op, *a, *b);
    }
    case Node::Kind::kColumn:
    case Node::Kind::kLiteral:
      break;  // the parser never puts an operand where a condition belongs
  }
  return Status::InvalidArgument("filter: an operand stands where a condition belongs");
}

Result<bool> FilterExpression::Evaluate(const Row& row) const {
  if (!root_) return true;
  if (!exclusions_) return EvaluateNode(*root_, row);
  // One false literal comparison rejects every row, before the column is read or converted.
  if (!exclusions_->literals_hold) return false;
  if (!exclusions_->column) return true;
  Result<Value> value = ColumnValue(*exclusions_->column, row);
  if (!value.ok()) return value.status();
  // A null is unequal to nothing: every inequality with it is false.
  return !value->is_null() && !exclusions_->texts.contains(value->text());
}

std::string FilterTextLiteral(std::string_view text) {
  std::string literal = "'";
  for (char c : text) {
    // Inside a single-quoted text only these two bytes mean anything to the parser: it's becomes
    // 'it~'s'. A double quote or a line break is copied as it is.
    if (c == '~' || c == '\'') literal += '~';
    literal += c;
  }
  return literal + "'";
}

std::vector<std::size_t> FilterExpression::Columns() const {
  std::vector<std::size_t> columns;
  // Iterative: a list of thousands of conjuncts is one node, but its depth is small.
  std::vector<const Node*> pending = {root_.get()};
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    // Null stands for the root of an empty expression, which thus reads no columns, and for a left
    // or right that a node does not use.
    if (node == nullptr) continue;
    if (node->kind == Node::Kind::kColumn) columns.push_back(node->column);
    for (const auto& operand : node->operands) pending.push_back(operand.get());
    pending.push_back(node->left.get());
    pending.push_back(node->right.get());
  }
  std::sort(columns.begin(), columns.end());
  // std::unique drops only neighbouring repeats, hence the sort before it: 2, 0, 2 becomes 0, 2, 2
  // and then 0, 2.
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  return columns;
}

}  // namespace ys007
