/*
 * Feeds row set definition texts to ParseRowSetDefinition and checks either the structure that
 * comes back or the message it fails with. One test reads a long text and compares the result
 * field by field, a second walks a table of spellings that must parse, and a third walks a table
 * of texts that must fail at a given line. Many table cases are kMinimal with lines appended, so a
 * change to that constant moves their expected line numbers and the column they refer to. The
 * tests share no other state, and the order in which they run does not matter.
 */
#include "platform/data/row_set_definition_parser.h"

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The text mixes what the parser has to tell apart: a comment on its own line and one after a
// filter, a blank line, runs of spaces used for alignment, database names in both cases, and a
// doubled quote inside a label.
TEST(RowSetDefinitionParserTest, ReadsEveryElementOfADefinition) {
  const char* text =
      "# Receipts, by invoice\n"
      "definition d_receipts\n"
      "table RCPT\n"
      "argument gsh string\n"
      "argument fph string\n"
      "filter RCPT.CGSH = :gsh   # company first\n"
      "filter RCPT.CFPH <> :fph\n"
      "filter RCPT.lflag = 1\n"
      "update RCPT\n"
      "label en 'Receipts, by the invoice''s number'\n"
      "label zh '按发票的收款'\n"
      "index CGSH CFPH\n"
      "index cnote\n"
      "\n"
      "column cgsh   RCPT.CGSH   char(2)\n"
      "column cfph   RCPT.CFPH   char(18)   key\n"
      "column nje    RCPT.NJE    decimal(4)\n"
      "column dczrq  RCPT.DCZRQ  datetime   noupdate\n"
      "column lflag  RCPT.lflag  float\n"
      "column cnote  RCPT.cnote  char(10)\n"
      "column id     RCPT.Id     integer    key identity\n";
  Result<RowSetDefinition> parsed = ParseRowSetDefinition(text, "receipts.rowset");
  // ASSERT rather than EXPECT, because the dereference below needs a parsed value. The reference d
  // points into parsed, which therefore has to stay in scope to the end of the test.
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  const RowSetDefinition& d = *parsed;
  EXPECT_EQ(d.name, "d_receipts");
  EXPECT_EQ(d.table, "RCPT");
  EXPECT_EQ(d.update_table, "RCPT");

  // The size is asserted before the elements are read: operator[] does not check its index, so a
  // short list must stop the test here.
  ASSERT_EQ(d.arguments.size(), 2u);
  EXPECT_EQ(d.arguments[0].name, "gsh");
  EXPECT_EQ(d.arguments[1].name, "fph");

  ASSERT_EQ(d.filter.size(), 3u);
  EXPECT_EQ(d.filter[0].column, "RCPT.CGSH");
  EXPECT_EQ(d.filter[0].op, FilterCondition::Op::kEqual);
  // The operand ":gsh" arrives without its colon in argument, and literal stays unset. A filter
  // fills one of the two, and the checks look at both sides so that an operand put in the wrong
  // one is noticed.
  EXPECT_EQ(d.filter[0].argument, "gsh");
  EXPECT_FALSE(d.filter[0].literal.has_value());
  EXPECT_EQ(d.filter[1].op, FilterCondition::Op::kNotEqual);
  EXPECT_EQ(d.filter[1].argument, "fph");
  EXPECT_EQ(d.filter[2].column, "RCPT.lflag");
  // The literal is kept as text, "1" and not a number, and the optional argument has no value at
  // all rather than an empty name.
  EXPECT_EQ(d.filter[2].literal, "1");
  EXPECT_FALSE(d.filter[2].argument.has_value());

  ASSERT_EQ(d.indexes.size(), 2u);
  // One index line gives one list. Entries are the column part of the database name (CGSH, not the
  // script name cgsh) and keep the order written, which matters for an index over several columns.
  EXPECT_EQ(d.indexes[0], (std::vector<std::string>{"CGSH", "CFPH"}));
  EXPECT_EQ(d.indexes[1], (std::vector<std::string>{"cnote"}));

  // In a label the outer quotes go and a doubled quote becomes one. A filter literal is treated
  // differently and keeps its quotes, as the next test checks.
  EXPECT_EQ(d.Label("en"), "Receipts, by the invoice's number");
  EXPECT_EQ(d.Label("zh"), "按发票的收款");
  // A language that has no label line gives an empty string, not a failure.
  EXPECT_EQ(d.Label("fr"), "");

  struct Expected {
    const char* name;
    const char* table_name;
    const char* column_name;
    ColumnType type;
    bool key, updatable, identity;
  };
  // One entry for each column line, in the order of the text. "RCPT.Id" splits at the point into
  // table RCPT and column Id. The last three values are key, updatable and identity: updatable is
  // true unless the line says noupdate, so dczrq alone has false there, while id has both key and
  // identity set.
  const Expected expected[] = {
      {"cgsh", "RCPT", "CGSH", ColumnType::Char(2), false, true, false},
      {"cfph", "RCPT", "CFPH", ColumnType::Char(18), true, true, false},
      {"nje", "RCPT", "NJE", ColumnType::Decimal(4), false, true, false},
      {"dczrq", "RCPT", "DCZRQ", ColumnType::DateTime(), false, false, false},
      {"lflag", "RCPT", "lflag", ColumnType::Float(), false, true, false},
      {"cnote", "RCPT", "cnote", ColumnType::Char(10), false, true, false},
      {"id", "RCPT", "Id", ColumnType::Integer(), true, true, true},
  };
  // Both lists must have the same length before the loop indexes them together. A column added to
  // the text needs an entry in expected at the same position.
  ASSERT_EQ(d.columns.size(), std::size(expected));
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    const ColumnDefinition& c = d.columns[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(c.name, e.name);
    EXPECT_EQ(c.table_name, e.table_name);
    EXPECT_EQ(c.column_name, e.column_name);
    // The parsed type is also written in its text form, so that a mismatch shows which type was
    // read.
    EXPECT_EQ(c.type, e.type) << c.type.ToString();
    EXPECT_EQ(c.key, e.key);
    EXPECT_EQ(c.updatable, e.updatable);
    EXPECT_EQ(c.identity, e.identity);
  }
}

// The smallest text that parses; cases below add or change lines around it.
constexpr const char* kMinimal =
    "definition d_x\n"
    "table T\n"
    "update T\n"
    "column a T.A char(2) key\n";

// Spellings that must all be accepted. What has to hold differs from case to case, so each one
// brings its own check, which runs only on a text that parsed.
TEST(RowSetDefinitionParserTest, AcceptsTheLexicalVariants) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const RowSetDefinition&)> check;
  };
  const Case cases[] = {
      {"minimal", kMinimal,
       [](const RowSetDefinition& d) {
         // Filters, arguments and indexes may be left out and then give empty lists. The four
         // lines of kMinimal may not: the next test removes each kind in turn and expects a
         // failure.
         EXPECT_EQ(d.columns.size(), 1u);
         EXPECT_TRUE(d.filter.empty());
         EXPECT_TRUE(d.arguments.empty());
         EXPECT_TRUE(d.indexes.empty());
       }},
      {"crlf, tabs, comments, no final newline",
       "# head\r\n\r\n   # indented comment\r\ndefinition\td_x # trailing\r\ntable  T\r\nupdate T\r\n"
       "column\ta\tT.A\tchar(2)\tkey#no space before the comment",
       [](const RowSetDefinition& d) {
         // Names come out without the carriage return or the tab next to them. The last line has
         // no newline and still counts, and its '#' directly after "key" starts a comment without
         // spoiling the flag.
         EXPECT_EQ(d.name, "d_x");
         EXPECT_EQ(d.table, "T");
         ASSERT_EQ(d.columns.size(), 1u);
         EXPECT_TRUE(d.columns[0].key);
         EXPECT_EQ(d.columns[0].column_name, "A");
       }},
      {"lines in any order: columns and filters before the names they need",
       "filter T.A = :g\ncolumn a T.A char(2) key\nindex A\nargument g string\nupdate T\ntable T\ndefinition d_x\n",
       [](const RowSetDefinition& d) {
         ASSERT_EQ(d.filter.size(), 1u);
         EXPECT_EQ(d.filter[0].argument, "g");
         EXPECT_EQ(d.indexes.size(), 1u);
       }},
      {"a quoted literal keeps its quotes, doubled quotes, spaces and '#'",
       std::string(kMinimal) + "filter T.A = 'it''s # not a comment'  # but this is\n",
       [](const RowSetDefinition& d) {
         // The '#' between the quotes belongs to the literal, while the one after the closing
         // quote starts a comment. The doubled quote is kept doubled, so the literal is still a
         // complete quoted string.
         ASSERT_EQ(d.filter.size(), 1u);
         EXPECT_EQ(d.filter[0].literal, "'it''s # not a comment'");
       }},
      {"empty quoted literal", std::string(kMinimal) + "filter T.A <> ''\n",
       [](const RowSetDefinition& d) { EXPECT_EQ(d.filter.at(0).literal, "''"); }},
      {"negative and decimal numbers",
       std::string(kMinimal) + "filter T.A > -12\nfilter T.A <= 0.50\n",
       [](const RowSetDefinition& d) {
         // Numbers stay as they were spelled: "0.50" keeps its last zero, which a conversion to a
         // number and back would lose.
         ASSERT_EQ(d.filter.size(), 2u);
         EXPECT_EQ(d.filter[0].literal, "-12");
         EXPECT_EQ(d.filter[1].literal, "0.50");
       }},
      {"every comparison",
       std::string(kMinimal) + "filter T.A = 1\nfilter T.A <> 1\nfilter T.A < 1\nfilter T.A <= 1\n"
                               "filter T.A > 1\nfilter T.A >= 1\n",
       [](const RowSetDefinition& d) {
         using Op = FilterCondition::Op;
         // Same order as the six filter lines of the text. The two-character signs matter most
         // here, since "<=" or "<>" must not be taken for "<".
         const Op want[] = {Op::kEqual, Op::kNotEqual, Op::kLess, Op::kLessEqual, Op::kGreater, Op::kGreaterEqual};
         ASSERT_EQ(d.filter.size(), std::size(want));
         for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(d.filter[i].op, want[i]) << i;
       }},
      {"flags in any order", std::string(kMinimal) + "column b T.B integer noupdate identity key\n",
       [](const RowSetDefinition& d) {
         // Column b is at index 1, behind column a from kMinimal. Its flags stand in the reverse
         // of the order used in the first test, and noupdate turns updatable off.
         const ColumnDefinition& b = d.columns.at(1);
         EXPECT_TRUE(b.key);
         EXPECT_TRUE(b.identity);
         EXPECT_FALSE(b.updatable);
       }},
      {"mixed-case database names are kept as spelled",
       "definition d_x\ntable T_ls\nupdate T_ls\ncolumn ckhdm T_ls.Ckhdm char(18) key\n"
       "column ckhmc T_ls.CkhMC char(30)\n",
       [](const RowSetDefinition& d) {
         // The spelling must survive, although two names that differ only in case count as
         // duplicates, as the case with 'T.a' below shows.
         EXPECT_EQ(d.columns.at(0).database_name(), "T_ls.Ckhdm");
         EXPECT_EQ(d.columns.at(1).database_name(), "T_ls.CkhMC");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<RowSetDefinition> parsed = ParseRowSetDefinition(c.text, "case.rowset");
    // A text that does not parse ends the whole test, because check needs a definition. The cases
    // after it are then not run.
    ASSERT_TRUE(parsed.ok()) << parsed.status().message();
    // An ASSERT that fails inside a check leaves only that lambda, so the loop still goes on to
    // the next case.
    c.check(*parsed);
  }
}

TEST(RowSetDefinitionParserTest, RejectsNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* message_part;
  };
  const std::string m = kMinimal;  // lines 1 to 4; appended lines start at 5
  // Letter case is treated in two ways. Declarations clash even if only case differs: argument G
  // after g, column A after a, T.a after T.A. References must match exactly: ":G" does not find g,
  // table t is not T, and index entry a does not find column A. The empty text lacks all the
  // required lines, and the message expected for it is the one about the definition.
  const Case cases[] = {
      // Keywords and token counts.
      {"unknown keyword", "definition d_x\ntabel T\nupdate T\ncolumn a T.A char(2) key\n", 2,
       "unknown keyword 'tabel'"},
      {"keyword in capitals", m + "COLUMN b T.B char(2)\n", 5, "unknown keyword 'COLUMN'"},
      {"quoted keyword", m + "'column' b T.B char(2)\n", 5, "unknown keyword"},
      {"definition with two names", "definition d_x d_y\ntable T\nupdate T\ncolumn a T.A char(2) key\n", 1,
       "exactly one name"},
      {"table without a name", "definition d_x\ntable\nupdate T\ncolumn a T.A char(2) key\n", 2, "exactly one name"},
      {"second definition line", m + "definition d_y\n", 5, "second 'definition' line (the first is line 1)"},
      {"second table line", m + "table T\n", 5, "second 'table' line"},
      {"second update line", m + "update T\n", 5, "second 'update' line"},
      {"column without type", m + "column b T.B\n", 5, "'column' takes"},
      {"column with too many words", m + "column b T.B char(2) key identity noupdate extra\n", 5, "'column' takes"},
      {"argument without type", m + "argument g\n", 5, "'argument' takes"},
      {"filter without operand", m + "filter T.A =\n", 5, "'filter' takes"},
      {"filter with a spaced expression", m + "filter T.A = 1 OR 1 = 1\n", 5, "'filter' takes"},
      {"index without columns", m + "index\n", 5, "'index' takes"},
      {"label without a language", m + "label 'Receipts'\n", 5, "'label' takes"},
      {"label whose text is not quoted", m + "label en Receipts\n", 5, "'label' takes"},
      {"label language quoted", m + "label 'en' 'Receipts'\n", 5, "not an identifier"},
      {"second label in one language", m + "label en 'A'\nlabel zh 'B'\nlabel en 'C'\n", 7,
       "second label in 'en' (the first is on line 5)"},
      // Identifiers: anything else could reach SQL text.
      {"table with SQL in it", "definition d_x\ntable T;DROP\nupdate T\ncolumn a T.A char(2) key\n", 2,
       "not an identifier"},
      {"definition name with a dash", "definition d-x\ntable T\nupdate T\ncolumn a T.A char(2) key\n", 1,
       "not an identifier"},
      {"column name starting with a digit", m + "column 1b T.B char(2)\n", 5, "not an identifier"},
      {"column name quoted", m + "column 'b' T.B char(2)\n", 5, "not an identifier"},
      {"database name without a point", m + "column b TB char(2)\n", 5, "not a database name"},
      {"database name with two points", m + "column b T.B.C char(2)\n", 5, "not a database name"},
      {"database name with a quote", m + "column b T.B\" char(2)\n", 5, "not a database name"},
      {"database name with an empty part", m + "column b T. char(2)\n", 5, "not a database name"},
      {"filter column with a bracket", m + "filter T.[A] = 1\n", 5, "not a database name"},
      {"argument name with a space inside quotes", m + "argument 'g h' string\n", 5, "not an identifier"},
      {"index entry with a comma", m + "index A,B\n", 5, "not an identifier"},
      {"operand argument with a dash", m + "filter T.A = :g-h\n", 5, "neither :argument"},
      // Types and flags.
      {"unknown type", m + "column b T.B varchar(2)\n", 5, "unknown column type 'varchar(2)'"},
      {"char of length zero", m + "column b T.B char(0)\n", 5, "unknown column type"},
      {"unknown flag", m + "column b T.B char(2) primary\n", 5, "unknown column flag 'primary'"},
      {"flag twice", m + "column b T.B char(2) key key\n", 5, "given twice"},
      {"identity without key", m + "column b T.B integer identity\n", 5, "must also be a key"},
      {"second identity column", m + "column b T.B integer key identity\ncolumn c T.C integer key identity\n", 6,
       "second identity column 'c' (the first is on line 5)"},
      {"argument of another type", m + "argument g integer\n", 5, "is not 'string'"},
      // Filters.
      {"unknown comparison", m + "filter T.A == 1\n", 5, "'==' is not a comparison"},
      {"bare word operand", m + "filter T.A = gsh\n", 5, "neither :argument, a number nor a quoted string"},
      {"number with exponent", m + "filter T.A = 1e5\n", 5, "neither :argument"},
      {"number with a trailing point", m + "filter T.A = 1.\n", 5, "neither :argument"},
      {"lone colon", m + "filter T.A = :\n", 5, "neither :argument"},
      {"unterminated string", m + "filter T.A = 'abc\n", 5, "unterminated quoted string"},
      {"string ending in a lone doubled quote", m + "filter T.A = 'abc''\n", 5, "unterminated quoted string"},
      {"text glued to a string", m + "filter T.A = 'a'b\n", 5, "unexpected text after a quoted string"},
      {"filter on an unknown column", m + "filter T.Z = 1\n", 5, "filter column 'T.Z' is not a column"},
      {"filter on another table", m + "filter U.A = 1\n", 5, "filter column 'U.A' is not a column"},
      {"filter on an undeclared argument", m + "argument g string\nfilter T.A = :h\n", 6,
       "':h' is not a declared argument"},
      {"argument name differing in case only", m + "argument g string\nfilter T.A = :G\n", 6,
       "':G' is not a declared argument"},
      {"argument declared twice", m + "argument g string\nargument G string\n", 6,
       "argument 'G' is already declared on line 5"},
      // Tables, columns, indexes.
      {"column of another table", m + "column b U.B char(2)\n", 5, "belongs to table 'U'"},
      {"column table differing in case", m + "column b t.B char(2)\n", 5, "belongs to table 't'"},
      {"update of another table", "definition d_x\ntable T\nupdate U\ncolumn a T.A char(2) key\n", 3,
       "update table 'U' is not the definition's table 'T'"},
      {"update table differing in case", "definition d_x\ntable T\nupdate t\ncolumn a T.A char(2) key\n", 3,
       "update table 't'"},
      {"duplicate column name", m + "column A T.B char(2)\n", 5, "column name 'A' is already used on line 4"},
      {"duplicate database name", m + "column b T.a char(2)\n", 5, "database name 'T.a' is already used on line 4"},
      {"index on an unknown column", m + "index A Z\n", 5, "index column 'Z' is not a column"},
      {"index by script name instead of database name", m + "index a\n", 5, "index column 'a' is not a column"},
      {"index naming a column twice", m + "index A A\n", 5, "names 'A' twice"},
      // The text as a whole.
      {"no key column", "definition d_x\ntable T\nupdate T\ncolumn a T.A char(2)\ncolumn b T.B char(2)\n", 5,
       "no key column"},
      {"no definition line", "table T\nupdate T\ncolumn a T.A char(2) key\n", 3, "no 'definition' line"},
      {"no table line", "definition d_x\nupdate T\ncolumn a T.A char(2) key\n", 3, "no 'table' line"},
      {"no update line", "definition d_x\ntable T\ncolumn a T.A char(2) key\n", 3, "no 'update' line"},
      {"no column line", "definition d_x\ntable T\nupdate T\n# nothing more\n", 4, "no 'column' line"},
      {"empty text", "", 1, "no 'definition' line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<RowSetDefinition> parsed = ParseRowSetDefinition(c.text, "bad.rowset");
    // The status is read below, so a text that parses after all ends the test here, with the case
    // named by the trace.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.status().code(), Status::Code::kInvalidArgument);
    EXPECT_THAT(parsed.status().message(), StartsWith("bad.rowset:" + std::to_string(c.line) + ": "));
    EXPECT_THAT(parsed.status().message(), HasSubstr(c.message_part));
  }
}

}  // namespace
}  // namespace ys007
