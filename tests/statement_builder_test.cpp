/*
 * Checks the exact SQL text that the statement builders make from the built-in catalogue's row set
 * definitions, and which value goes to each placeholder. No database is opened: a case passes only
 * if the text matches character for character. Most cases are rows of a table handed to ExpectAll,
 * with the expected text put together from column lists written out here, so that an error in the
 * catalogue's columns shows as well. In a SELECT the bound numbers index the definition's
 * arguments; in a DELETE or INSERT they index its columns.
 */
#include "platform/statement_builder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"

namespace ys007 {
namespace {

// "T.A, T.B" or "A, B": the names joined as a list.
std::string List(const std::string& prefix, const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + prefix + n;
  return out;
}

// Placeholders(3) gives "?, ?, ?"; zero gives an empty string.
std::string Placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

// Iota(3) gives {0, 1, 2}, the bound list of an INSERT that writes all its columns in definition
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
// Positions count as well as names: the INSERT test removes id by its index, 21 of 0 to 22. A
// column added before it moves that index.
const std::vector<std::string> kDys008 = {
    "CGSH",  "DCZRQ",   "CKHDM", "CKHMC", "CSKPJH", "CSKFS",  "CSKZPH",  "DFPRQ", "CFPH",    "NJE",   "NYSJE", "CCZR",
    "CSKPZZ", "NSKPZBH", "DZZRQ", "NZZJE", "CZZKJY", "CZZPZZ", "NZZPZBH", "LYSBS", "DSKPZRQ", "id",    "lskbs"};
const std::vector<std::string> kDys007ls = {"CGSH", "DPZRQ", "CPZZ", "NPZBH", "NHH",  "CZY",
                                            "CKM",  "Ckhdm", "NJE",  "CJDBS", "CZPH", "CkhMC"};
const std::vector<std::string> kDys002 = {
    "CGSH",    "CKMDM",  "NQCYE1", "NMJ1",    "NMD1",  "NQCYE2",  "NMJ2",  "NMD2",  "NQCYE3",  "NMJ3",
    "NMD3",    "NQCYE4", "NMJ4",   "NMD4",    "NQCYE5", "NMJ5",   "NMD5",  "NQCYE6", "NMJ6",   "NMD6",
    "NQCYE7",  "NMJ7",   "NMD7",   "NQCYE8",  "NMJ8",  "NMD8",    "NQCYE9", "NMJ9",  "NMD9",   "NQCYE10",
    "NMJ10",   "NMD10",  "NQCYE11", "NMJ11",  "NMD11", "NQCYE12", "NMJ12", "NMD12", "NQCYE13", "NMJ13",
    "NMD13",   "NQCYE14", "NMJ14",  "NMD14",  "CKJN",  "CMXKM",   "CCZR",  "DCZRQ", "cmxkmmc"};

// The catalogue is loaded anew for each test. SetUp stops a test whose load failed before its body
// can reach into the empty result.
class StatementBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(catalogue_.ok()) << catalogue_.status().message(); }

  // The reference points into catalogue_, so it holds for the length of the test; a test that
  // wants to alter a definition takes a copy. A missing name ends the whole test program, as there
  // is nothing to return a reference to.
  const RowSetDefinition& Definition(const char* name) {
    const RowSetDefinition* d = catalogue_->Find(name);
    if (d == nullptr) {
      ADD_FAILURE() << "no definition " << name;
      std::abort();  // every caller needs the definition
    }
    return *d;
  }

  Result<Catalogue> catalogue_ = Catalogue::LoadBuiltIn();
};

struct Expected {
  const char* name;
  BuiltStatement built;
  std::string sql;
  // One entry for each placeholder, in the order they stand in the text. A value used by two
  // placeholders is listed twice.
  std::vector<std::size_t> bound;
};

// EXPECT rather than ASSERT, so one wrong case does not hide the ones after it.
void ExpectAll(const std::vector<Expected>& cases) {
  for (const Expected& c : cases) {
    EXPECT_EQ(c.built.sql, c.sql) << c.name;
    EXPECT_EQ(c.built.bound, c.bound) << c.name;
  }
}

// By default an equality is tested twice against the same argument, once bound as text and once as
// an integer if it is integral, so two arguments give {0, 0, 1, 1}. With the second parameter true
// one comparison is enough and the list is {0, 1}. The inequality casts the column to text in both
// modes and takes one placeholder.
TEST_F(StatementBuilderTest, SelectListsEveryColumnAndBindsTheFilterArgumentsInFilterOrder) {
  ExpectAll({
      {"DYS013: a flag left to the row set to compare, a char equality as text or integer",
       BuildSelect(Definition("d_ys007_dys013")),
       "SELECT " + List("DYS013.", kDys013) + " FROM DYS013 WHERE DYS013.LHXBS IS NOT NULL"
           " AND (DYS013.CGSH = ? OR DYS013.CGSH = ?)",
       {0, 0}},
      {"DYS008: two arguments", BuildSelect(Definition("d_ys007_dys008")),
       "SELECT " + List("DYS008.", kDys008) + " FROM DYS008 WHERE (DYS008.CGSH = ? OR DYS008.CGSH = ?) AND (DYS008.CFPH = ? OR DYS008.CFPH = ?)",
       {0, 0, 1, 1}},
      {"DYS002: inequality first, compared as text", BuildSelect(Definition("d_ys007_dys002")),
       "SELECT " + List("DYS002.", kDys002) +
           " FROM DYS002 WHERE CAST(DYS002.CKJN AS TEXT) <> ? AND (DYS002.CGSH = ? OR DYS002.CGSH = ?)",
       {0, 1, 1}},
      {"DYS007ls: no filter, mixed-case names kept", BuildSelect(Definition("d_ys007_dys007ls")),
       "SELECT " + List("DYS007ls.", kDys007ls) + " FROM DYS007ls",
       {}},
      // Where the database converts the text to the column's type, the text
      // alone finds the rows; the inequality is still compared as text.
      {"DYS008 where values compare as declared", BuildSelect(Definition("d_ys007_dys008"), true),
       "SELECT " + List("DYS008.", kDys008) + " FROM DYS008 WHERE DYS008.CGSH = ? AND DYS008.CFPH = ?",
       {0, 1}},
      {"DYS002 where values compare as declared", BuildSelect(Definition("d_ys007_dys002"), true),
       "SELECT " + List("DYS002.", kDys002) + " FROM DYS002 WHERE CAST(DYS002.CKJN AS TEXT) <> ? AND DYS002.CGSH = ?",
       {0, 1}},
  });
}

TEST_F(StatementBuilderTest, SelectBindsArgumentsByNameNotByPosition) {
  // Arguments declared in the opposite order to the filter conditions that use them.
  RowSetDefinition d = Definition("d_ys007_dys002");
  std::swap(d.arguments[0], d.arguments[1]);
  // Proves that the swap put gsh first. Had the catalogue declared it first already, the swap
  // would have moved it to second place.
  ASSERT_EQ(d.arguments[0].name, "gsh");
  const BuiltStatement built = BuildSelect(d);
  // The text stays as it was while the indices follow the names: {0, 1, 1} in the catalogue's
  // order becomes {1, 0, 0}. The last two placeholders share gsh and differ only in form.
  EXPECT_EQ(built.bound, (std::vector<std::size_t>{1, 0, 0}));
  EXPECT_EQ(built.forms, (std::vector<ArgumentForm>{ArgumentForm::kText, ArgumentForm::kText,
                                                     ArgumentForm::kIntegerIfIntegral}));
  EXPECT_TRUE(built.sql.ends_with(" WHERE CAST(DYS002.CKJN AS TEXT) <> ? AND (DYS002.CGSH = ? OR DYS002.CGSH = ?)")) << built.sql;
}

// In SQL "= ?" is never true for a null, so a null key column has to become IS NULL and then takes
// no bound value. The flags follow the order of the key columns: {false, true} marks cgsh as null
// and leaves only cfph bound.
TEST_F(StatementBuilderTest, DeleteAddressesTheRowByItsKeyColumnsOnly) {
  const RowSetDefinition& dys013 = Definition("d_ys007_dys013");
  const RowSetDefinition& dys008 = Definition("d_ys007_dys008");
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
  // This order gives the null flags above their meaning, so it is checked by itself.
  EXPECT_EQ(KeyColumns(dys013), (std::vector<std::size_t>{cfph, cgsh}));
}

TEST_F(StatementBuilderTest, InsertLeavesOutTheIdentityAndTheColumnsNotUpdatable) {
  // No column of the catalogue is kept from the INSERT but identities; a
  // copy of DYS013's definition marks one so, to show that it is left out.
  RowSetDefinition dys013_not_updatable = Definition("d_ys007_dys013");
  // Index 4 is CKHDM2 in kDys013. The change is made to a copy, so the catalogue's own definition
  // still writes the column.
  dys013_not_updatable.columns[4].updatable = false;
  std::vector<std::string> dys013_written = kDys013;
  std::vector<std::size_t> dys013_bound = Iota(kDys013.size());
  // Name and index are removed at the same place, so the bound list runs 0 to 3 and then 5 to 30:
  // 30 values that still point at the right columns.
  dys013_written.erase(dys013_written.begin() + 4);  // CKHDM2
  dys013_bound.erase(dys013_bound.begin() + 4);
  std::vector<std::string> dys008_written = kDys008;
  std::vector<std::size_t> dys008_bound = Iota(kDys008.size());
  // Leaving out 21 gives 0 to 20 and then 22, the 22 values of the INSERT.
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
