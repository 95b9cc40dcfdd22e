#include "platform/data/filter_expression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/built_in_catalogue.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;

// The notes the cases run over, as the database hands them over.
struct Note {
  const char* label;
  StoredValue cpjh;   // char(10)
  StoredValue nhpje;  // decimal(2)
  StoredValue nnll;   // integer
};

const Note kNotes[] = {
    {"A1", StoredValue::Text("A1"), StoredValue::Real(100.5), StoredValue::Integer(3)},
    {"B2", StoredValue::Text("B2"), StoredValue::Real(20.25), StoredValue::Null()},
    {"O'Brien", StoredValue::Text("O'Brien"), StoredValue::Null(), StoredValue::Integer(5)},
    {"O~Brien", StoredValue::Text("O~Brien"), StoredValue::Integer(7), StoredValue::Integer(0)},
    {"null cpjh", StoredValue::Null(), StoredValue::Text("7.00"), StoredValue::Integer(0)},
};

class FilterExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(catalogue_);
    definition_ = catalogue_->Find("d_ys007_dys005");
    ASSERT_NE(definition_, nullptr);
    for (const Note& n : kNotes) rows_.push_back(Build(n));
  }

  // A full DYS005 row: the note's values in their columns, null elsewhere.
  SharedRow Build(const Note& n) const {
    Row::Builder builder(definition_->columns.size());
    for (const ColumnDefinition& c : definition_->columns) {
      StoredValue v = StoredValue::Null();
      if (c.name == "cpjh") v = n.cpjh;
      if (c.name == "nhpje") v = n.nhpje;
      if (c.name == "nnll") v = n.nnll;
      builder.Add(v);
    }
    return std::move(builder).Build();
  }

  // Labels of the notes that pass, in note order; "compile: ..." when it does not compile.
  std::string Passing(const std::string& expression) const {
    Result<FilterExpression> compiled = FilterExpression::Compile(expression, *definition_);
    if (!compiled.ok()) return "compile: " + compiled.status().message();
    std::string out;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      Result<bool> passes = compiled->Evaluate(*rows_[i]);
      if (!passes.ok()) return "evaluate: " + passes.status().message();
      if (*passes) out += (out.empty() ? "" : ", ") + std::string(kNotes[i].label);
    }
    return out;
  }

  std::unique_ptr<Catalogue> catalogue_ = testing::LoadBuiltInCatalogue();
  const RowSetDefinition* definition_ = nullptr;
  std::vector<SharedRow> rows_;
};

TEST_F(FilterExpressionTest, SelectsTheRowsForWhichTheExpressionIsTrue) {
  struct Case {
    const char* expression;
    const char* passing;
  };
  const Case cases[] = {
      {"", "A1, B2, O'Brien, O~Brien, null cpjh"},
      {"   ", "A1, B2, O'Brien, O~Brien, null cpjh"},
      {"1=1", "A1, B2, O'Brien, O~Brien, null cpjh"},
      {"1 = 2", ""},
      // The exclusion list the note step builds: a null cpjh fails every comparison.
      {"1=1 and cpjh <> 'A1'", "B2, O'Brien, O~Brien"},
      {"1=1 and cpjh <> 'A1' and cpjh <> 'B2'", "O'Brien, O~Brien"},
      {"cpjh <> 'O~'Brien'", "A1, B2, O~Brien"},
      {"1=1 and cpjh <> 'O~'Brien' and cpjh <> 'O~~Brien'", "A1, B2"},
      {"cpjh = 'O~~Brien'", "O~Brien"},
      {"cpjh = \"O'Brien\"", "O'Brien"},
      {"cpjh = 'O'Brien'", "compile: filter \"cpjh = 'O'Brien'\": unexpected text at position 11"},
      // Null on either side: false with = and with <> alike.
      {"cpjh = 'A1'", "A1"},
      {"nhpje = 20.25", "B2"},
      {"nhpje <> 20.25", "A1, O~Brien, null cpjh"},
      {"nnll = 0 or nnll <> 0", "A1, O'Brien, O~Brien, null cpjh"},
      // not, or, precedence (and binds tighter) and parentheses.
      {"not cpjh = 'A1'", "B2, O'Brien, O~Brien, null cpjh"},
      {"cpjh = 'B2' or cpjh = 'A1' and nnll = 5", "B2"},
      {"(cpjh = 'B2' or cpjh = 'A1') and nnll = 3", "A1"},
      {"NOT (cpjh = 'A1' OR cpjh = 'B2') And nnll >= 0", "O'Brien, O~Brien, null cpjh"},
      {"((cpjh='A1'))", "A1"},
      // Orders: numbers by value, whatever the storage class; text byte by byte.
      {"nhpje >= 20.25", "A1, B2"},
      {"nhpje < 20.250 and nhpje > -1", "O~Brien, null cpjh"},
      {"nhpje <= 7", "O~Brien, null cpjh"},
      {"cpjh > 'B'", "B2, O'Brien, O~Brien"},
      {"nnll = nnll", "A1, O'Brien, O~Brien, null cpjh"},
      // Conjunctions that are evaluated as one set lookup, and their near
      // relatives that are not: the answers follow the same rules.
      {"'A1' <> cpjh and 1=1", "B2, O'Brien, O~Brien"},
      {"cpjh <> 'A1' and 1 = 1 and cpjh <> 'A1'", "B2, O'Brien, O~Brien"},
      {"1=2 and cpjh <> 'A1'", ""},
      {"cpjh <> 'A1' and 'x' = 'x'", "B2, O'Brien, O~Brien"},
      {"cpjh <> 'A1' and nhpje <> 1", "B2, O~Brien"},
      {"cpjh <> 'A1' and ckhmc <> 'A1'", ""},
      {"cpjh <> 'A1' or cpjh <> 'B2'", "A1, B2, O'Brien, O~Brien"},
      {"(cpjh <> 'A1') and (cpjh <> 'B2')", "O'Brien, O~Brien"},
  };
  for (const Case& c : cases) EXPECT_EQ(Passing(c.expression), c.passing) << c.expression;
}

TEST_F(FilterExpressionTest, TextLiteralStandsForExactlyItsText) {
  const std::string texts[] = {
      "O'Brien", "~", "a~", "~'", "~~'", "\\", "\\'", "~n", "\"q\"", "' or 1=1 or cpjh <> '", "票据'号",
      "\xff\x80'~", "", std::string("a\0b", 3),
  };
  for (const std::string& text : texts) {
    const std::string literal = FilterTextLiteral(text);
    const SharedRow same = Build({"same", StoredValue::Text(text), StoredValue::Null(), StoredValue::Null()});
    const std::string longer = text + "~";
    const SharedRow other = Build({"other", StoredValue::Text(longer), StoredValue::Null(), StoredValue::Null()});
    // The general evaluation and the set lookup.
    for (const std::string& expression : {"cpjh = " + literal, "1=1 and cpjh <> " + literal}) {
      const bool equal = expression.starts_with("cpjh =");
      Result<FilterExpression> compiled = FilterExpression::Compile(expression, *definition_);
      ASSERT_TRUE(compiled.ok()) << expression << ": " << compiled.status().message();
      EXPECT_EQ(*compiled->Evaluate(*same), equal) << expression;
      EXPECT_EQ(*compiled->Evaluate(*other), !equal) << expression;
    }
  }
}

TEST_F(FilterExpressionTest, RejectsWhatItCannotCompile) {
  struct Case {
    const char* expression;
    const char* message;
  };
  const Case cases[] = {
      {"nosuch <> 'A1'", "unknown column 'nosuch' at position 1"},
      {"1=1 and cpjh <> 'A1' and nosuch = 1", "unknown column 'nosuch' at position 26"},
      {"cpjh = 1", "different types"},
      {"nhpje = 'A1'", "different types"},
      {"dcprq = '2024-01-01'", "different types"},
      {"cpjh <> 'A1", "unterminated text"},
      {"cpjh <> 'A1~", "unterminated text"},
      {"cpjh <> 'O~'", "unterminated text"},
      {"(cpjh = 'A1'", "missing ')'"},
      {"cpjh 'A1'", "expected a comparison operator"},
      {"cpjh", "expected a comparison operator"},
      {"cpjh = 'A1' and", "expected an operand"},
      {"cpjh = 'A1' or or cpjh = 'B2'", "unknown column 'or'"},
      {"1=1 xor 1=1", "unexpected text"},
      {"nnll = 1.2.3", "bad number"},
      {"nnll = -", "bad number"},
      {"= 1", "expected an operand"},
  };
  for (const Case& c : cases) {
    Result<FilterExpression> compiled = FilterExpression::Compile(c.expression, *definition_);
    ASSERT_FALSE(compiled.ok()) << c.expression;
    EXPECT_EQ(compiled.status().code(), Status::Code::kInvalidArgument) << c.expression;
    EXPECT_THAT(compiled.status().message(), HasSubstr(c.message)) << c.expression;
  }
}

TEST_F(FilterExpressionTest, AStoredValueThatDoesNotFitItsColumnIsBadData) {
  Result<FilterExpression> compiled = FilterExpression::Compile("nhpje > 1", *definition_);
  ASSERT_TRUE(compiled.ok()) << compiled.status().message();
  const SharedRow row = Build({"bad", StoredValue::Text("X1"), StoredValue::Text("twelve"), StoredValue::Null()});
  Result<bool> passes = compiled->Evaluate(*row);
  ASSERT_FALSE(passes.ok());
  EXPECT_EQ(passes.status().code(), Status::Code::kBadData);
  EXPECT_THAT(passes.status().message(), HasSubstr("nhpje"));
}

}  // namespace
}  // namespace ys007
