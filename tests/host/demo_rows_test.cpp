// The demo's data files: what each form of a value reads as, and the lines
// that break the format, each rejected with its file and line.

#include "host/demo/demo_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ys007 {
namespace {

// Each row is parsed as the only row of a one-column table. All three fields of the value are
// compared, so the field that a kind does not use must stay at its default: 0 for text and NULL,
// the empty string for integers.
TEST(DemoRowsTest, ReadsEachFormOfAValue) {
  struct Case {
    const char* name;
    const char* row;  // the line under the header "A"
    StoredValue::Kind kind;
    std::int64_t integer;
    std::string text;
  };
  // Quotes decide the kind: NULL bare is a null and in quotes a text, and a decimal is quoted so
  // that 1234.50 keeps its last zero. The doubled backslashes hand the parser the escape itself,
  // so \xCB arrives as four characters and must come back as one byte, even though such bytes are
  // no valid UTF-8.
  const Case cases[] = {
      {"null", "NULL", StoredValue::Kind::kNull, 0, ""},
      {"the text NULL", "\"NULL\"", StoredValue::Kind::kText, 0, "NULL"},
      {"integer", "-1283", StoredValue::Kind::kInteger, -1283, ""},
      {"decimal as text", "\"1234.50\"", StoredValue::Kind::kText, 0, "1234.50"},
      {"empty text", "\"\"", StoredValue::Kind::kText, 0, ""},
      {"text with blanks", "\"2026-03-08 14:30:00\"", StoredValue::Kind::kText, 0, "2026-03-08 14:30:00"},
      {"utf-8 as itself", "\"苏州吴中\"", StoredValue::Kind::kText, 0, "苏州吴中"},
      {"escapes", "\"a\\\"b\\\\c\"", StoredValue::Kind::kText, 0, "a\"b\\c"},
      {"gbk bytes", "\"\\xCB\\xD5\\x09\"", StoredValue::Kind::kText, 0, "\xCB\xD5\t"},
  };
  for (const Case& c : cases) {
    // The comment and the blank line before the header must both be skipped, or one of them would
    // be taken for the column names.
    Result<DemoTable> table = ParseDemoRows("T.rows", std::string("# a comment\n\nA\n") + c.row + "\n");
    ASSERT_TRUE(table.ok()) << c.name << ": " << table.status().message();
    ASSERT_EQ(table->rows.size(), 1u) << c.name;
    const DemoValue& value = table->rows[0].values.at(0);
    EXPECT_EQ(value.kind, c.kind) << c.name;
    EXPECT_EQ(value.integer, c.integer) << c.name;
    EXPECT_EQ(value.text, c.text) << c.name;
  }
}

TEST(DemoRowsTest, ReadsTheTableColumnsAndEngineOfEachRow) {
  // Values may be parted by a tab or by several blanks, and the parser does not judge their
  // content: 2025-13-05 is no date but comes back unchanged.
  Result<DemoTable> table = ParseDemoRows("DYS018.rows", "CGSH\tDCZRQ\n\"01\"\t\"2025-01-05\"\n"
                                                         "@sqlite\t\"01\"   \"2025-13-05\"\n");
  ASSERT_TRUE(table.ok()) << table.status().message();
  EXPECT_EQ(table->table, "DYS018");
  EXPECT_EQ(table->columns, (std::vector<std::string>{"CGSH", "DCZRQ"}));
  ASSERT_EQ(table->rows.size(), 2u);
  EXPECT_FALSE(table->rows[0].only_on.has_value());
  // An optional without a value is unequal to any engine, so this also fails when the mark was not
  // read.
  EXPECT_EQ(table->rows[1].only_on, SqlDialect::kSqlite);
  // Lines count from 1 and include the header: header 1, first row 2, this row 3.
  EXPECT_EQ(table->rows[1].line, 3);
  // The engine mark is not counted as a value, so index 1 is still DCZRQ.
  EXPECT_EQ(table->rows[1].values.at(1).text, "2025-13-05");
}

TEST(DemoRowsTest, RejectsWhatBreaksTheFormat) {
  struct Case {
    const char* name;
    const char* file_name;
    const char* text;
    const char* message;  // a part of the message
  };
  const Case cases[] = {
      {"too few values", "T.rows", "A B\n1 2\n3\n", "T.rows line 3: 1 values for 2 columns"},
      {"too many values", "T.rows", "A\n1 2\n", "line 2: 2 values for 1 columns"},
      {"bare word", "T.rows", "A\nyes\n", "line 2: 'yes' is no value"},
      {"no closing quote", "T.rows", "A\n\"open\n", "line 2: text without its closing quote"},
      {"text runs on", "T.rows", "A\n\"a\"b\n", "line 2: text runs on after its closing quote"},
      {"unknown escape", "T.rows", "A\n\"a\\n\"\n", "line 2: an unknown escape \\n"},
      {"short byte escape", "T.rows", "A\n\"\\x4\"\n", "line 2: an unknown escape \\x"},
      {"unknown engine", "T.rows", "A\n@oracle 1\n", "line 2: unknown @oracle"},
      {"column no identifier", "T.rows", "A B-C\n", "line 1: 'B-C' is no column name"},
      {"no columns", "T.rows", "# only a comment\n", "T.rows: no line of column names"},
      {"table no identifier", "T; DROP.rows", "A\n", "the name of a data file is a table's name"},
      {"not a rows file", "T.txt", "A\n", "the name of a data file is a table's name"},
  };
  for (const Case& c : cases) {
    Result<DemoTable> table = ParseDemoRows(c.file_name, c.text);
    ASSERT_FALSE(table.ok()) << c.name;
    EXPECT_EQ(table.status().code(), Status::Code::kBadData) << c.name;
    EXPECT_NE(table.status().message().find(c.message), std::string::npos)
        << c.name << ": " << table.status().message();
  }
}

}  // namespace
}  // namespace ys007
