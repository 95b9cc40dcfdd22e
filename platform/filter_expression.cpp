/*
 * Turns filter text into a tree of immutable nodes and evaluates that tree against one row at a
 * time. Compile runs a recursive-descent parser in which each precedence level calls the next
 * tighter one; names become column indexes and operand types are matched there, so evaluation
 * repeats neither. Evaluate walks the tree and converts stored values to typed ones as it reaches
 * them. It goes back to the definition for column types and names through a pointer, so the
 * definition must outlive the expression and keep its column order.
 */
#include "platform/filter_expression.h"

#include <cctype>
#include <optional>

#include "platform/stored_value_conversion.h"

namespace ys007 {

// The kind decides which fields count: a comparison uses op, left and right, a column only its
// index. Nodes are const once parsed, so copies of an expression share one tree.
struct FilterExpression::Node {
  enum class Kind { kOr, kAnd, kNot, kCompare, kColumn, kLiteral };
  enum class Op { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

  Kind kind;
  Op op = Op::kEqual;
  std::shared_ptr<const Node> left, right;  // operands of or/and/compare; left of not
  std::size_t column = 0;                   // kColumn
  Value literal = Value::Null(ValueKind::kText);  // kLiteral
};

namespace {

// What a comparison may pair. No literal is ever kDateTime, so a date column compiles only against
// another date column.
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

// Refers to the caller's text and definition without copying them, so it lives only inside
// Compile. pos_ is the next unread byte and never passes the end, which keeps the substr calls
// valid.
class FilterExpression::Parser {
 public:
  Parser(std::string_view text, const RowSetDefinition& definition) : text_(text), definition_(definition) {}

  Result<std::shared_ptr<const Node>> ParseAll() {
    auto root = ParseOr();
    if (!root.ok()) return root;
    SkipSpace();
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
    // Without this check a column named "notes" would be read as "not" followed by "es".
    if (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) return false;
    pos_ = end;
    return true;
  }

  NodeResult Binary(Node::Kind kind, std::shared_ptr<const Node> left, std::shared_ptr<const Node> right) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->left = std::move(left);
    n->right = std::move(right);
    return std::shared_ptr<const Node>(std::move(n));
  }

  // The loop makes a chain lean left: x or y or z becomes (x or y) or z. Because each operand
  // comes from ParseAnd, "a = 1 or b = 2 and c = 3" groups the last two comparisons first.
  NodeResult ParseOr() {
    NodeResult left = ParseAnd();
    while (left.ok() && Keyword("or")) {
      NodeResult right = ParseAnd();
      if (!right.ok()) return right;
      left = Binary(Node::Kind::kOr, *left, *right);
    }
    return left;
  }

  NodeResult ParseAnd() {
    NodeResult left = ParseFactor();
    while (left.ok() && Keyword("and")) {
      NodeResult right = ParseFactor();
      if (!right.ok()) return right;
      left = Binary(Node::Kind::kAnd, *left, *right);
    }
    return left;
  }

  NodeResult ParseFactor() {
    // A "not" takes just the next factor: "not a = 1 and b = 2" means (not a = 1) and b = 2. It is
    // tried before operands, so a column named "not" cannot begin a comparison.
    if (Keyword("not")) {
      NodeResult inner = ParseFactor();
      if (!inner.ok()) return inner;
      return Binary(Node::Kind::kNot, *inner, nullptr);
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
      return inner;
    }
    return ParseComparison();
  }

  NodeResult ParseComparison() {
    std::optional<OperandClass> left_class, right_class;
    NodeResult left = ParseOperand(left_class);
    if (!left.ok()) return left;
    SkipSpace();
    Node::Op op;
    // Two-character operators go first; if "<" were tried before "<=", the "=" left behind would
    // fail as an operand.
    if (text_.substr(pos_, 2) == "<>") { op = Node::Op::kNotEqual; pos_ += 2; }
    else if (text_.substr(pos_, 2) == "<=") { op = Node::Op::kLessEqual; pos_ += 2; }
    else if (text_.substr(pos_, 2) == ">=") { op = Node::Op::kGreaterEqual; pos_ += 2; }
    else if (text_.substr(pos_, 1) == "=") { op = Node::Op::kEqual; pos_ += 1; }
    else if (text_.substr(pos_, 1) == "<") { op = Node::Op::kLess; pos_ += 1; }
    else if (text_.substr(pos_, 1) == ">") { op = Node::Op::kGreater; pos_ += 1; }
    else return Error("expected a comparison operator");
    NodeResult right = ParseOperand(right_class);
    if (!right.ok()) return right;
    // Both classes are set once the operands have parsed. A mismatch such as a text column against
    // 5 fails here, before any row is read.
    if (left_class != right_class) return Error("the two sides of a comparison have different types");
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::kCompare;
    n->op = op;
    n->left = *left;
    n->right = *right;
    return std::shared_ptr<const Node>(std::move(n));
  }

  // Reads one literal or column and reports its class through operand_class, which is left
  // untouched on failure. The first character alone picks the branch.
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
        // Only the kind of quote that opened the text closes it, so "it's" needs no escape.
        if (d == c) break;
        if (d == '~') {
          if (pos_ >= text_.size()) return Error("unterminated text");
          char e = text_[pos_++];
          // After "~", the letters n, t and r become control characters and any other byte stands
          // for itself: 'a~'b' yields a'b.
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
        // Moves back so that the reported position is where the name begins.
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
  std::string_view trimmed = text;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  // Blank text gets no tree, which Evaluate takes as a pass; the parser would reject it for
  // lacking an operand. The text is kept with its blanks.
  if (trimmed.empty()) return FilterExpression(std::string(text), nullptr, definition);
  Parser parser(text, definition);
  auto root = parser.ParseAll();
  if (!root.ok()) return root.status();
  return FilterExpression(std::string(text), *root, definition);
}

// The index found at compile time is used for both definition and row, so the row must hold its
// columns in the definition's order.
Result<Value> FilterExpression::OperandValue(const Node& node, const Row& row) const {
  if (node.kind == Node::Kind::kLiteral) return node.literal;
  const ColumnDefinition& column = definition_->columns[node.column];
  Result<Value> value = ToValue(row.at(node.column), column.type);
  if (!value.ok()) return value.status().WithContext("column " + column.name);
  return value;
}

Result<bool> FilterExpression::EvaluateNode(const Node& node, const Row& row) const {
  switch (node.kind) {
    case Node::Kind::kOr:
    case Node::Kind::kAnd: {
      Result<bool> left = EvaluateNode(*node.left, row);
      if (!left.ok()) return left;
      bool is_or = node.kind == Node::Kind::kOr;
      // A left side equal to is_or settles the result: true for "or", false for "and". The right
      // side is then not read, so a bad value there raises no error.
      if (*left == is_or) return is_or;
      return EvaluateNode(*node.right, row);
    }
    case Node::Kind::kNot: {
      Result<bool> inner = EvaluateNode(*node.left, row);
      if (!inner.ok()) return inner;
      // The logic has two values only: a comparison with null is false, so its negation lets the
      // row pass.
      return !*inner;
    }
    case Node::Kind::kCompare: {
      Result<Value> a = OperandValue(*node.left, row);
      if (!a.ok()) return a.status();
      Result<Value> b = OperandValue(*node.right, row);
      if (!b.ok()) return b.status();
      switch (node.op) {
        case Node::Op::kEqual: return Equal(*a, *b);
        // Not written as the negation of Equal, because with a null operand both must be false.
        case Node::Op::kNotEqual: return NotEqual(*a, *b);
        case Node::Op::kLess: return Less(*a, *b);
        case Node::Op::kLessEqual: return LessEqual(*a, *b);
        case Node::Op::kGreater: return Greater(*a, *b);
        case Node::Op::kGreaterEqual: return GreaterEqual(*a, *b);
      }
      return false;
    }
    case Node::Kind::kColumn:
    case Node::Kind::kLiteral:
      break;  // the parser never puts an operand where a condition belongs
  }
  return Status::InvalidArgument("filter: an operand stands where a condition belongs");
}

Result<bool> FilterExpression::Evaluate(const Row& row) const {
  if (!root_) return true;
  return EvaluateNode(*root_, row);
}

}  // namespace ys007
