/*
 * Checks the SQL text that the statement builder produces for SELECT, DELETE and INSERT, and which
 * argument or column index goes to each placeholder. Definitions come from the built-in catalogue,
 * while the expected SQL is assembled here from hand-written column lists and small helpers, so a
 * changed definition shows up as a difference. Most tests put their cases in a table that one
 * function compares. The argument forms, which turn one argument into several bound values, are
 * tested apart from the SQL. No database is opened.
 */
#include "platform/data/statement_builder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/built_in_catalogue.h"

namespace ys007 {
namespace {

// "T.A, T.B" or "A, B": the names joined as a list.
std::string List(const std::string& prefix, const std::vector<std::string>& names) {
  // An empty result marks the first name, so the separator goes before every name but that one. An
  // empty prefix gives the bare names an INSERT needs.
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + prefix + n;
  return out;
}

// Three gives "?, ?, ?" and zero gives the empty text.
std::string Placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

// "C IN (?, ?, ...)": a char(length) column equal to one argument, trailing
// blanks aside; the integer beside the texts unless the database compares as
// the columns are declared.
std::string In(const std::string& column, int length, bool with_integer) {
  // A text may be padded with 0 to `length` blanks, which makes length + 1 forms. For char(2) that
  // is 3 texts, or 4 placeholders with the integer; for char(18) it is 19, or 20.
  return column + " IN (" + Placeholders(static_cast<std::size_t>(length + 1 + (with_integer ? 1 : 0))) + ")";
}

// Of `columns` columns, only `column` holds only texts.
std::vector<bool> TextOnly(std::size_t columns, std::size_t column) {
  std::vector<bool> text_only(columns, false);
  // `column` counts from 0 and must be less than `columns`, since the subscript is not checked.
  text_only[column] = true;
  return text_only;
}

// `index` repeated `n` times.
std::vector<std::size_t> Times(std::size_t index, std::size_t n) { return std::vector<std::size_t>(n, index); }

// `a` is taken by value, so appending to it leaves the caller's list as it was.
std::vector<std::size_t> Joined(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The indexes 0 to n - 1, which is what an INSERT binds when it writes every column in definition
// order.
std::vector<std::size_t> Iota(std::size_t n) {
  std::vector<std::size_t> out(n);
  std::iota(out.begin(), out.end(), std::size_t{0});
  return out;
}

// The columns as the tables spell them, in definition order.
const std::vector<std::string> kDys013 = {
    "DFPRQ", "CFPH",  "CKHDM", "CKHMC", "CKHDM2", "NHJJE",  "NSL",  "NHJSE", "CPZZ",  "NPZBH", "DPZRQ",
    "LFLBS", "CSKTJ", "LHZFPBS", "DRQ", "CKJY",   "NFPJE",  "LDYSBS", "NSKJE", "CGSH", "CDDH",  "CDYFPH",
    "CSKFS", "LHXBS", "DHXRQ", "CHXR",  "LHZBS",  "LZFBS",  "LDCBS", "NHZJE", "CFPBS"};
// Positions matter as well as spelling: the tests below use 8 for CFPH and 21 for id, so a column
// added before either moves those numbers.
const std::vector<std::string> kDys008 = {
    "CGSH",  "DCZRQ",   "CKHDM", "CKHMC", "CSKPJH", "CSKFS",  "CSKZPH",  "DFPRQ", "CFPH",    "NJE",   "NYSJE", "CCZR",
    "CSKPZZ", "NSKPZBH", "DZZRQ", "NZZJE", "CZZKJY", "CZZPZZ", "NZZPZBH", "LYSBS", "DSKPZRQ", "id",    "lskbs"};
// The first five are the key columns, which the DELETE test expects as indexes 0 to 4.
const std::vector<std::string> kDys007ls = {"CGSH", "DPZRQ", "CPZZ", "NPZBH", "NHH",  "CZY",
                                            "CKM",  "Ckhdm", "NJE",  "CJDBS", "CZPH", "CkhMC"};
const std::vector<std::string> kDys002 = {
    "CGSH",    "CKMDM",  "NQCYE1", "NMJ1",    "NMD1",  "NQCYE2",  "NMJ2",  "NMD2",  "NQCYE3",  "NMJ3",
    "NMD3",    "NQCYE4", "NMJ4",   "NMD4",    "NQCYE5", "NMJ5",   "NMD5",  "NQCYE6", "NMJ6",   "NMD6",
    "NQCYE7",  "NMJ7",   "NMD7",   "NQCYE8",  "NMJ8",  "NMD8",    "NQCYE9", "NMJ9",  "NMD9",   "NQCYE10",
    "NMJ10",   "NMD10",  "NQCYE11", "NMJ11",  "NMD11", "NQCYE12", "NMJ12", "NMD12", "NQCYE13", "NMJ13",
    "NMD13",   "NQCYE14", "NMJ14",  "NMD14",  "CKJN",  "CMXKM",   "CCZR",  "DCZRQ", "cmxkmmc"};

class StatementBuilderTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test looks up a definition in a
  // null catalogue.
  void SetUp() override { ASSERT_TRUE(catalogue_); }

  // Returns a reference to the catalogue's entry, not a copy. Tests that alter a definition copy
  // it into a local variable first.
  const RowSetDefinition& Definition(const char* name) {
    const RowSetDefinition* d = catalogue_->Find(name);
    if (d == nullptr) {
      ADD_FAILURE() << "no definition " << name;
      std::abort();  // every caller needs the definition
    }
    return *d;
  }

  std::unique_ptr<Catalogue> catalogue_ = testing::LoadBuiltInCatalogue();
};

// One row of a test table. The statement is built while the table is being initialised, so every
// builder call of a table has run before the first comparison.
struct Expected {
  const char* name;
  BuiltStatement built;
  std::string sql;
  // One index per placeholder, from left to right: into the definition's arguments for a SELECT,
  // into its columns for a DELETE or an INSERT.
  std::vector<std::size_t> bound;
};

// Uses EXPECT rather than ASSERT so that one differing case does not hide those after it; the name
// tells which case failed. The argument forms are not compared here.
void ExpectAll(const std::vector<Expected>& cases) {
  for (const Expected& c : cases) {
    EXPECT_EQ(c.built.sql, c.sql) << c.name;
    EXPECT_EQ(c.built.bound, c.bound) << c.name;
  }
}

// An argument's index is repeated once for each placeholder its condition takes. DYS002 shows the
// order: the inequality takes argument 0 once, then the char(2) equality takes argument 1 four
// times, giving {0, 1, 1, 1, 1}. Where a range replaces the list for the char(18) CFPH, two
// placeholders do the work of twenty. The first equality remains a list in each case.
TEST_F(StatementBuilderTest, SelectListsEveryColumnAndBindsTheFilterArgumentsInFilterOrder) {
  // CGSH is char(2), CFPH char(18), CKJN char(4).
  ExpectAll({
      {"DYS013: a flag left to the row set to compare, a char equality as texts and integer",
       BuildSelect(Definition("d_ys007_dys013")),
       "SELECT " + List("DYS013.", kDys013) + " FROM DYS013 WHERE DYS013.LHXBS IS NOT NULL AND " +
           In("DYS013.CGSH", 2, true),
       Times(0, 4)},
      {"DYS008: two arguments", BuildSelect(Definition("d_ys007_dys008")),
       "SELECT " + List("DYS008.", kDys008) + " FROM DYS008 WHERE " + In("DYS008.CGSH", 2, true) + " AND " +
           In("DYS008.CFPH", 18, true),
       Joined(Times(0, 4), Times(1, 20))},
      {"DYS002: inequality first, compared as text without trailing blanks", BuildSelect(Definition("d_ys007_dys002")),
       "SELECT " + List("DYS002.", kDys002) + " FROM DYS002 WHERE rtrim(CAST(DYS002.CKJN AS TEXT), ' ') <> ? AND " +
           In("DYS002.CGSH", 2, true),
       Joined({0}, Times(1, 4))},
      {"DYS007ls: no filter, mixed-case names kept", BuildSelect(Definition("d_ys007_dys007ls")),
       "SELECT " + List("DYS007ls.", kDys007ls) + " FROM DYS007ls",
       {}},
      // Where the database converts the text to the column's type, the texts
      // alone find the rows, and an equality after the first is a range, which
      // the index serves whatever the planner's statistics.
      {"DYS008 where values compare as declared", BuildSelect(Definition("d_ys007_dys008"), true),
       "SELECT " + List("DYS008.", kDys008) + " FROM DYS008 WHERE " + In("DYS008.CGSH", 2, false) +
           " AND DYS008.CFPH >= ? AND DYS008.CFPH <= ?",
       Joined(Times(0, 3), Times(1, 2))},
      // SQLite with CFPH of text affinity: the company, first, still a list
      // with the integer beside the texts, which its column may hold.
      {"DYS008 where the key column holds only texts",
       BuildSelect(Definition("d_ys007_dys008"), false, {}, {}, TextOnly(kDys008.size(), 8)),
       "SELECT " + List("DYS008.", kDys008) + " FROM DYS008 WHERE " + In("DYS008.CGSH", 2, true) +
           " AND DYS008.CFPH >= ? AND DYS008.CFPH <= ?",
       Joined(Times(0, 4), Times(1, 2))},
      {"DYS002 where values compare as declared", BuildSelect(Definition("d_ys007_dys002"), true),
       "SELECT " + List("DYS002.", kDys002) + " FROM DYS002 WHERE rtrim(CAST(DYS002.CKJN AS TEXT), ' ') <> ? AND " +
           In("DYS002.CGSH", 2, false),
       Joined({0}, Times(1, 3))},
  });
}

TEST_F(StatementBuilderTest, SelectBindsArgumentsByNameNotByPosition) {
  // Arguments declared in the opposite order to the filter conditions that use them.
  RowSetDefinition d = Definition("d_ys007_dys002");
  // Only the declarations change places; the filter conditions keep their order. The inequality's
  // argument therefore moves from index 0 to 1, and the equality's from 1 to 0.
  std::swap(d.arguments[0], d.arguments[1]);
  // Makes sure the swap put the equality's argument first; otherwise the indexes expected below
  // would mean something else.
  ASSERT_EQ(d.arguments[0].name, "gsh");
  const BuiltStatement built = BuildSelect(d);
  EXPECT_EQ(built.bound, (std::vector<std::size_t>{1, 0, 0, 0, 0}));
  using Kind = ArgumentForm::Kind;
  // The forms run parallel to `bound`: one text for the inequality, then for the char(2) equality
  // the integer and the texts padded with 0, 1 and 2 blanks. In a padded form the first number is
  // the count of blanks, the second the column's length.
  EXPECT_EQ(built.forms, (std::vector<ArgumentForm>{{Kind::kWithoutTrailingBlanks},
                                                     {Kind::kIntegerIfIntegral},
                                                     {Kind::kPadded, 0, 2},
                                                     {Kind::kPadded, 1, 2},
                                                     {Kind::kPadded, 2, 2}}));
  // The SQL is the same as without the swap, because a "?" does not say which argument it stands
  // for. Only the bound indexes carry that.
  EXPECT_TRUE(
      built.sql.ends_with(" WHERE rtrim(CAST(DYS002.CKJN AS TEXT), ' ') <> ? AND " + In("DYS002.CGSH", 2, true)))
      << built.sql;
}

// Regression: a char argument was bound as it stood, so a receipt of invoice
// 'F1' stored as 'F1 ' was never read with its invoice, and a year '2024 '
// differed from the current year 2024.
TEST_F(StatementBuilderTest, CharArgumentsAreBoundWithoutTrailingBlanksAndPaddedAsFarAsTheColumnHolds) {
  using Kind = ArgumentForm::Kind;
  struct Case {
    const char* name;
    ArgumentForm form;
    std::optional<std::string> argument;
    // The text or the integer is set, never both in these cases. With neither set, null is bound,
    // which equals nothing and so adds no match to an IN list.
    BoundArgument bound;
  };
  // Trailing blanks are cut before padding is added, so 'F1 ' padded with none gives 'F1'. In a
  // column of length 4, 'F1' with 2 blanks just fits, while 3 would make 5 characters and gives
  // null. The two bytes b9 ab are not UTF-8 and count as one character: with 3 blanks they make 4
  // and fit, where counting bytes would give 5 and lose the value.
  const Case cases[] = {
      {"trailing blanks go", {Kind::kWithoutTrailingBlanks}, "2024  ", {"2024", std::nullopt}},
      {"leading blanks stay", {Kind::kWithoutTrailingBlanks}, " 2024", {" 2024", std::nullopt}},
      {"blanks only: the empty text", {Kind::kWithoutTrailingBlanks}, "   ", {"", std::nullopt}},
      {"padded with none", {Kind::kPadded, 0, 4}, "F1 ", {"F1", std::nullopt}},
      {"padded to the column's length", {Kind::kPadded, 2, 4}, "F1", {"F1  ", std::nullopt}},
      {"padded beyond it: null", {Kind::kPadded, 3, 4}, "F1", {}},
      {"padded as far as the column holds", {Kind::kMostPadded, 0, 4}, "F1 ", {"F1  ", std::nullopt}},
      {"UTF-8 counts characters: 记 is one", {Kind::kPadded, 3, 4}, "\xe8\xae\xb0", {"\xe8\xae\xb0   ", std::nullopt}},
      {"other bytes count as few characters as can be", {Kind::kPadded, 3, 4}, "\xb9\xab",
       {"\xb9\xab   ", std::nullopt}},
      {"the integer of a padded year", {Kind::kIntegerIfIntegral}, "2024 ", {std::nullopt, 2024}},
      {"no integer of other text", {Kind::kIntegerIfIntegral}, "F1", {}},
      {"a null argument binds null", {Kind::kPadded, 0, 4}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const Value argument = c.argument ? Value::Text(*c.argument) : Value::Null(ValueKind::kText);
    const BoundArgument bound = BindArgument(c.form, argument);
    // Both members are compared, so a value delivered as text instead of as an integer, or the
    // reverse, fails too.
    EXPECT_EQ(bound.text, c.bound.text) << c.name;
    EXPECT_EQ(bound.integer, c.bound.integer) << c.name;
  }
}

// The flags passed to BuildDelete follow the key columns, so {false, true} means that cfph has a
// value and cgsh is null. A null key must be written as IS NULL, since "= NULL" is never true and
// would miss the row. It takes no placeholder, so its column also drops out of the bound indexes.
TEST_F(StatementBuilderTest, DeleteAddressesTheRowByItsKeyColumnsOnly) {
  const RowSetDefinition& dys013 = Definition("d_ys007_dys013");
  const RowSetDefinition& dys008 = Definition("d_ys007_dys008");
  // Looked up by lower-case name, although the SQL spells these columns CFPH and CGSH.
  const std::size_t cfph = *dys013.ColumnIndex("cfph");
  const std::size_t cgsh = *dys013.ColumnIndex("cgsh");
  ExpectAll({
      {"DYS008 by its identity id, not by company", BuildDelete(dys008), "DELETE FROM DYS008 WHERE id = ?",
       {*dys008.ColumnIndex("id")}},
      {"DYS013 by cfph and cgsh", BuildDelete(dys013), "DELETE FROM DYS013 WHERE CFPH = ? AND CGSH = ?",
       {cfph, cgsh}},
      {"DYS013 with a null cgsh", BuildDelete(dys013, {false, true}),
       "DELETE FROM DYS013 WHERE CFPH = ? AND CGSH IS NULL", {cfph}},
      {"DYS013 with both keys null", BuildDelete(dys013, {true, true}),
       "DELETE FROM DYS013 WHERE CFPH IS NULL AND CGSH IS NULL", {}},
      {"DYS013 with no null key spelled out", BuildDelete(dys013, {false, false}),
       "DELETE FROM DYS013 WHERE CFPH = ? AND CGSH = ?", {cfph, cgsh}},
      {"DYS007ls, five keys", BuildDelete(Definition("d_ys007_dys007ls")),
       "DELETE FROM DYS007ls WHERE CGSH = ? AND DPZRQ = ? AND CPZZ = ? AND NPZBH = ? AND NHH = ?",
       {0, 1, 2, 3, 4}},
  });
  // This order fixes the order of the conditions, of the bound indexes and of the null flags in
  // the cases above.
  EXPECT_EQ(KeyColumns(dys013), (std::vector<std::size_t>{cfph, cgsh}));
}

// The bound indexes stay those of the definition and are not renumbered when a column is left out.
// Without column 4, DYS013 binds 0 to 3 and then 5 to 30, which is 30 values for 30 placeholders.
TEST_F(StatementBuilderTest, InsertLeavesOutTheIdentityAndTheColumnsNotUpdatable) {
  // No column of the catalogue is kept from the INSERT but identities; a
  // copy of DYS013's definition marks one so, to show that it is left out.
  RowSetDefinition dys013_not_updatable = Definition("d_ys007_dys013");
  dys013_not_updatable.columns[4].updatable = false;
  std::vector<std::string> dys013_written = kDys013;
  std::vector<std::size_t> dys013_bound = Iota(kDys013.size());
  // Names and indexes are erased at the same position, so that each name still stands beside the
  // index of its own value.
  dys013_written.erase(dys013_written.begin() + 4);  // CKHDM2
  dys013_bound.erase(dys013_bound.begin() + 4);
  std::vector<std::string> dys008_written = kDys008;
  std::vector<std::size_t> dys008_bound = Iota(kDys008.size());
  // Leaves 22 of the 23 columns; the last one, lskbs, keeps its index 22 although it is now the
  // 22nd value.
  dys008_written.erase(dys008_written.begin() + 21);  // id
  dys008_bound.erase(dys008_bound.begin() + 21);
  ExpectAll({
      {"DYS013LS with CKHDM2", BuildInsert(Definition("d_ys007_dys013ls")),
       "INSERT INTO DYS013LS (" + List("", kDys013) + ") VALUES (" + Placeholders(31) + ")", Iota(kDys013.size())},
      {"DYS013 without a column not updatable", BuildInsert(dys013_not_updatable),
       "INSERT INTO DYS013 (" + List("", dys013_written) + ") VALUES (" + Placeholders(30) + ")", dys013_bound},
      {"DYS008 without id", BuildInsert(Definition("d_ys007_dys008")),
       "INSERT INTO DYS008 (" + List("", dys008_written) + ") VALUES (" + Placeholders(22) + ")", dys008_bound},
      {"DYS007ls with Ckhdm and CkhMC as spelled", BuildInsert(Definition("d_ys007_dys007ls")),
       "INSERT INTO DYS007ls (CGSH, DPZRQ, CPZZ, NPZBH, NHH, CZY, CKM, Ckhdm, NJE, CJDBS, CZPH, CkhMC) VALUES (" +
           Placeholders(12) + ")",
       Iota(12)},
  });
}

}  // namespace
}  // namespace ys007
