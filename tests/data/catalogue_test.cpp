/*
 * Pins the built-in catalogue of row set definitions to values written out by hand, so that an
 * unintended change to a definition's tables, columns, keys, filters or indexes fails a test. The
 * fixture loads the catalogue through one shared result and stops a test before its body when that
 * load failed. Most tests then walk the table of live and history pairs, derive the history
 * definition's name from the live one and compare both sides with literal expectations. The last
 * test needs no fixture: it feeds small texts to the loader and checks which sets of files it
 * accepts or refuses.
 */
#include "catalogue/catalogue.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ys007 {
namespace {

using ::testing::HasSubstr;

// The history table is spelled out because its suffix is not uniform: DYS012 has DYS012ls, but
// DYS013 has DYS013LS. Table names are compared exactly, so the case matters.
struct Pair {
  const char* live_definition;
  const char* live_table;
  const char* history_table;
};

// The fifteen table pairs; the history definition is the live one's name + "ls".
constexpr Pair kPairs[] = {
    {"d_ys007_dys002", "DYS002", "DYS002ls"}, {"d_ys007_dys005", "DYS005", "DYS005ls"},
    {"d_ys007_dys021", "DYS021", "DYS021ls"}, {"d_ys007_dys006", "DYS006", "DYS006ls"},
    {"d_ys007_dys007", "DYS007", "DYS007ls"}, {"d_ys007_dys012", "DYS012", "DYS012ls"},
    {"d_ys007_dys013", "DYS013", "DYS013LS"}, {"d_ys007_dys008", "DYS008", "DYS008ls"},
    {"d_ys007_dys014", "DYS014", "DYS014ls"}, {"d_ys007_dys015", "DYS015", "DYS015ls"},
    {"d_ys007_dys016", "DYS016", "DYS016ls"}, {"d_ys007_dys009", "DYS009", "DYS009ls"},
    {"d_ys007_dys017", "DYS017", "DYS017LS"}, {"d_ys007_dys018", "DYS018", "DYS018LS"},
    {"d_ys007_dys020", "DYS020", "DYS020ls"},
};

// The suffix is lower case even where the table's is not: d_ys007_dys013 gives d_ys007_dys013ls,
// whose table is DYS013LS.
std::string History(const Pair& p) { return std::string(p.live_definition) + "ls"; }

// True for the two pairs whose history table has columns of its own, which the tests of identical
// twins must pass over. DYS013 is not among them: its history differs in the suffix's case but
// keeps the live layout. The std::string makes the comparison one of text, not of pointers.
bool HasOwnHistoryLayout(const Pair& p) {
  return std::string(p.live_table) == "DYS017" || std::string(p.live_table) == "DYS018";
}

// Loaded once: every test only reads it.
const Result<Catalogue>& BuiltIn() {
  // The result is kept whether the load succeeded or not, so a failed load is not tried again and
  // every test of the fixture reports the same message.
  static const Result<Catalogue> kLoaded = Catalogue::LoadBuiltIn();
  return kLoaded;
}

class CatalogueTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, which is what lets the bodies
  // use the catalogue without checking the result again.
  void SetUp() override { ASSERT_TRUE(BuiltIn().ok()) << BuiltIn().status().message(); }

  // Dereferences the result unchecked, so it may be called only after SetUp has passed.
  static const Catalogue& catalogue() { return *BuiltIn(); }

  // The definition with this name; fails the test when it is missing.
  static const RowSetDefinition& Get(const std::string& name) {
    const RowSetDefinition* d = catalogue().Find(name);
    if (d == nullptr) {
      // ADD_FAILURE marks the test as failed but does not leave the function, so a valid reference
      // must still be returned. The static empty definition outlives the call. A caller that loops
      // over its columns then checks nothing, yet the test has already failed.
      ADD_FAILURE() << "no definition " << name;
      static const RowSetDefinition kEmpty;
      return kEmpty;
    }
    return *d;
  }
};

TEST_F(CatalogueTest, HoldsTheThirtyDefinitionsOnTheirTables) {
  std::set<std::string> expected;
  for (const Pair& p : kPairs) {
    expected.insert(p.live_definition);
    expected.insert(History(p));
    SCOPED_TRACE(p.live_definition);
    const RowSetDefinition& live = Get(p.live_definition);
    const RowSetDefinition& history = Get(History(p));
    EXPECT_EQ(live.table, p.live_table);
    EXPECT_EQ(live.update_table, p.live_table);
    EXPECT_EQ(history.table, p.history_table);
    EXPECT_EQ(history.update_table, p.history_table);
  }
  // A set would hide a name that was loaded twice, so the size of the full list is checked as
  // well: 15 pairs times 2 definitions is 30.
  std::set<std::string> loaded;
  for (const RowSetDefinition& d : catalogue().definitions()) loaded.insert(d.name);
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(catalogue().definitions().size(), 30u);
  // A name outside the pairs yields a null pointer, and so does a known name in upper case: the
  // lookup is case-sensitive.
  EXPECT_EQ(catalogue().Find("d_ys007_dys003"), nullptr);
  EXPECT_EQ(catalogue().Find("D_YS007_DYS002"), nullptr);
}

TEST_F(CatalogueTest, ColumnCountsPerTable) {
  // Keyed by live table, with entries for a history table only where it has its own layout. A new
  // pair needs an entry here, because at() throws on a missing key.
  const std::map<std::string, std::size_t> counts = {
      {"DYS002", 49}, {"DYS005", 35}, {"DYS021", 9},  {"DYS006", 14},   {"DYS007", 12},   {"DYS012", 16},
      {"DYS013", 31}, {"DYS008", 23}, {"DYS014", 7},  {"DYS015", 14},   {"DYS016", 14},   {"DYS009", 15},
      {"DYS017", 15}, {"DYS017LS", 17}, {"DYS018", 10}, {"DYS018LS", 12}, {"DYS020", 8},
  };
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.live_definition);
    std::size_t live_count = counts.at(p.live_table);
    // DYS002ls is expected to have the 49 columns of DYS002, while DYS017LS is looked up by itself
    // and has 17 against the 15 of DYS017.
    std::size_t history_count = HasOwnHistoryLayout(p) ? counts.at(p.history_table) : live_count;
    EXPECT_EQ(Get(p.live_definition).columns.size(), live_count);
    EXPECT_EQ(Get(History(p)).columns.size(), history_count);
  }
}

TEST_F(CatalogueTest, SameLayoutTwinsDifferOnlyInTheTableName) {
  for (const Pair& p : kPairs) {
    if (HasOwnHistoryLayout(p)) continue;
    SCOPED_TRACE(p.live_definition);
    const RowSetDefinition& live = Get(p.live_definition);
    const RowSetDefinition& history = Get(History(p));
    // Must be fatal: the loop below runs over the live columns and uses the same index on the
    // history columns, so a shorter history would be read past its end.
    ASSERT_EQ(live.columns.size(), history.columns.size());
    for (std::size_t i = 0; i < live.columns.size(); ++i) {
      // Columns are paired by position, not by name, so two columns that changed places in one
      // twin fail here too.
      const ColumnDefinition& l = live.columns[i];
      const ColumnDefinition& h = history.columns[i];
      SCOPED_TRACE(l.name);
      EXPECT_EQ(h.name, l.name);
      EXPECT_EQ(l.table_name, p.live_table);
      EXPECT_EQ(h.table_name, p.history_table);
      // The twins share their column spelling except for two columns of DYS007ls, which are stored
      // in mixed case: CKHDM becomes Ckhdm and CKHMC becomes CkhMC.
      std::string expected_column = l.column_name;
      if (history.table == "DYS007ls" && l.column_name == "CKHDM") expected_column = "Ckhdm";
      if (history.table == "DYS007ls" && l.column_name == "CKHMC") expected_column = "CkhMC";
      EXPECT_EQ(h.column_name, expected_column);
      EXPECT_EQ(h.type, l.type) << h.type.ToString() << " vs " << l.type.ToString();
      EXPECT_EQ(h.key, l.key);
      EXPECT_EQ(h.updatable, l.updatable);
      EXPECT_EQ(h.identity, l.identity);
    }
  }
}

TEST_F(CatalogueTest, OwnHistoryLayoutsOfDys017AndDys018) {
  struct Case {
    const char* definition;
    std::vector<std::string> columns;  // "name Table.Column type"
  };
  const Case cases[] = {
      {"d_ys007_dys017ls",
       {"cgsh DYS017LS.CGSH char(2)", "ckhdm DYS017LS.CKHDM char(18)", "ckhmc DYS017LS.CKHMC char(30)",
        "cfph DYS017LS.CFPH char(18)", "cpjh DYS017LS.CPJH char(10)", "ndqmz DYS017LS.NDQMZ char(30)",
        "dtxq DYS017LS.DTXQ datetime", "ntxl DYS017LS.NTXL char(2)", "ntxx DYS017LS.NTXX char(14)",
        "ntxje DYS017LS.NTXJE char(30)", "bdxpj DYS017LS.BDXPJ integer", "nll DYS017LS.NLL char(2)",
        "dczrq DYS017LS.DCZRQ datetime", "cczr DYS017LS.CCZR char(3)", "dpzrq DYS017LS.DPZRQ datetime",
        "cpzz DYS017LS.CPZZ char(2)", "npzh DYS017LS.NPZH integer"}},
      {"d_ys007_dys018ls",
       {"cgsh DYS018LS.CGSH char(2)", "ckhdm DYS018LS.CKHDM char(18)", "ckhmc DYS018LS.CKHMC char(30)",
        "cfph DYS018LS.CFPH char(18)", "cpjh DYS018LS.CPJH char(10)", "czhbsr DYS018LS.CZHBSR char(40)",
        "cqfyhjc DYS018LS.CQFYHJC char(16)", "czcbsr DYS018LS.CZCBSR char(40)",
        "dzcbsrq DYS018LS.DZCBSRQ datetime", "czrdw DYS018LS.CZRDW char(40)", "dczrq DYS018LS.DCZRQ datetime",
        "cczr DYS018LS.CCZR char(3)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    // Each column is flattened to one string, such as "cgsh DYS017LS.CGSH char(2)". Comparing the
    // whole vectors then catches a missing, extra, reordered or retyped column at once, and a
    // failure prints both lists.
    std::vector<std::string> actual;
    for (const ColumnDefinition& col : Get(c.definition).columns) {
      actual.push_back(col.name + " " + col.database_name() + " " + col.type.ToString());
    }
    EXPECT_EQ(actual, c.columns);
  }
}

TEST_F(CatalogueTest, KeyColumnsPerPair) {
  // The key columns stand in the order in which the definition lists its columns, hence cfph
  // before cgsh for DYS013. One entry serves both sides of a pair, so a history must have the same
  // key as its live table even where the layouts differ.
  const std::map<std::string, std::vector<std::string>> keys = {
      {"DYS002", {"cgsh", "ckmdm", "ckjn", "cmxkm", "cmxkmmc"}},
      {"DYS005", {"cgsh", "cpjh"}},
      {"DYS006", {"cgsh", "dpzrq", "cpzz", "npzbh"}},
      {"DYS007", {"cgsh", "dpzrq", "cpzz", "npzbh", "nhh"}},
      {"DYS008", {"id"}},
      {"DYS009", {"cgsh", "ckhdm", "chppjh", "cypjh"}},
      {"DYS012", {"id"}},
      {"DYS013", {"cfph", "cgsh"}},
      {"DYS014", {"cfph", "ccph", "cgsh"}},
      {"DYS015", {"cgsh", "dpzrq", "cpzz", "npzh", "cmxdm"}},
      {"DYS016", {"id"}},
      {"DYS017", {"cgsh", "cpjh"}},
      {"DYS018", {"cgsh", "cpjh"}},
      {"DYS020", {"cgsh", "ckhdm", "dczrq"}},
      {"DYS021", {"cgsh", "cpjh", "cfph", "dczrq"}},
  };
  for (const Pair& p : kPairs) {
    for (const std::string& name : {std::string(p.live_definition), History(p)}) {
      SCOPED_TRACE(name);
      std::vector<std::string> actual;
      for (const ColumnDefinition& c : Get(name).columns) {
        if (c.key) actual.push_back(c.name);
      }
      EXPECT_EQ(actual, keys.at(p.live_table));
    }
  }
}

TEST_F(CatalogueTest, IdentityAndNotUpdatableColumns) {
  // Every column but an identity is written: a history row that left a value
  // out would lose it for good once the live row is deleted.
  const std::set<std::string> identity_definitions = {"d_ys007_dys008", "d_ys007_dys008ls", "d_ys007_dys012",
                                                      "d_ys007_dys012ls", "d_ys007_dys016", "d_ys007_dys016ls"};
  // Names are gathered into lists instead of being checked one by one, so a failure shows which
  // columns are wrong.
  for (const RowSetDefinition& d : catalogue().definitions()) {
    SCOPED_TRACE(d.name);
    std::vector<std::string> identity;
    std::vector<std::string> not_updatable;
    for (const ColumnDefinition& c : d.columns) {
      if (c.identity) identity.push_back(c.database_name());
      if (!c.updatable) not_updatable.push_back(c.database_name());
    }
    // The six definitions named above must have exactly one identity column, stored as lower-case
    // id, for example DYS008ls.id; the others must have none.
    EXPECT_EQ(identity, identity_definitions.count(d.name) ? std::vector<std::string>{d.table + ".id"}
                                                           : std::vector<std::string>{});
    // Empty for the identity columns too: they carry the updatable flag like the rest, so that
    // flag alone does not tell them apart.
    EXPECT_EQ(not_updatable, std::vector<std::string>{});
  }
}

TEST_F(CatalogueTest, TypeConventionsHold) {
  // Two digits after the point everywhere but nhjse of the invoice tables;
  // every float is a flag named with a leading l or a trailing bs.
  for (const RowSetDefinition& d : catalogue().definitions()) {
    for (const ColumnDefinition& c : d.columns) {
      SCOPED_TRACE(d.name + "." + c.name);
      if (c.type.kind() == ColumnType::Kind::kDecimal) {
        // The history table is named as well, with its upper-case suffix, since DYS013LS keeps the
        // four places of its live twin.
        bool four = c.name == "nhjse" && (d.table == "DYS013" || d.table == "DYS013LS");
        EXPECT_EQ(c.type.scale(), four ? 4 : 2);
      }
      // The rule runs one way: a float must have a flag's name, but a column with such a name need
      // not be a float.
      if (c.type.kind() == ColumnType::Kind::kFloat) {
        EXPECT_TRUE(c.name.front() == 'l' || c.name.ends_with("bs"));
      }
    }
  }
  // The loop above would also pass if nhjse were absent or not a decimal at all, so its type is
  // pinned here directly.
  const RowSetDefinition& dys013 = Get("d_ys007_dys013");
  std::optional<std::size_t> nhjse = dys013.ColumnIndex("nhjse");
  ASSERT_TRUE(nhjse.has_value());
  EXPECT_EQ(dys013.columns[*nhjse].type, ColumnType::Decimal(4));
}

TEST_F(CatalogueTest, DatabaseNamesSpelledAsStored) {
  // Spellings that differ from the upper-case rule; statements must use them as they stand.
  struct Case {
    const char* definition;
    const char* column;
    const char* database_name;
  };
  // Case varies even within one table, as DYS005.lhxbs and DYS005.LDXBS show, so a stored name
  // cannot be derived from the column's name. Some entries, such as DYS002.NQCYE14, do follow the
  // upper-case rule and guard against lowering everything.
  const Case cases[] = {
      {"d_ys007_dys002", "cmxkmmc", "DYS002.cmxkmmc"},   {"d_ys007_dys002ls", "cmxkmmc", "DYS002ls.cmxkmmc"},
      {"d_ys007_dys002", "nqcye14", "DYS002.NQCYE14"},   {"d_ys007_dys005", "lhxbs", "DYS005.lhxbs"},
      {"d_ys007_dys005", "lcdbs", "DYS005.lcdbs"},       {"d_ys007_dys005", "ccdpzz", "DYS005.ccdpzz"},
      {"d_ys007_dys005", "ncdpzh", "DYS005.ncdpzh"},     {"d_ys007_dys005", "cpjzt", "DYS005.cpjzt"},
      {"d_ys007_dys005", "cwcdpzz", "DYS005.cwcdpzz"},   {"d_ys007_dys005ls", "nwcdpzh", "DYS005ls.nwcdpzh"},
      {"d_ys007_dys005", "ldxbs", "DYS005.LDXBS"},       {"d_ys007_dys006", "ltzbs", "DYS006.ltzbs"},
      {"d_ys007_dys007", "ckhdm", "DYS007.CKHDM"},       {"d_ys007_dys007ls", "ckhdm", "DYS007ls.Ckhdm"},
      {"d_ys007_dys007", "ckhmc", "DYS007.CKHMC"},       {"d_ys007_dys007ls", "ckhmc", "DYS007ls.CkhMC"},
      {"d_ys007_dys012", "id", "DYS012.id"},             {"d_ys007_dys012", "ckhmc", "DYS012.ckhmc"},
      {"d_ys007_dys012", "cbs", "DYS012.cbs"},           {"d_ys007_dys012ls", "cbs", "DYS012ls.cbs"},
      {"d_ys007_dys013ls", "ckhdm2", "DYS013LS.CKHDM2"}, {"d_ys007_dys008", "id", "DYS008.id"},
      {"d_ys007_dys008", "lskbs", "DYS008.lskbs"},       {"d_ys007_dys015", "nse", "DYS015.nse"},
      {"d_ys007_dys015", "nsl", "DYS015.nsl"},           {"d_ys007_dys016", "zqpzrq", "DYS016.zqpzrq"},
      {"d_ys007_dys016", "lysbs", "DYS016.lysbs"},       {"d_ys007_dys016ls", "id", "DYS016ls.id"},
      {"d_ys007_dys017ls", "cpjh", "DYS017LS.CPJH"},     {"d_ys007_dys018ls", "cpjh", "DYS018LS.CPJH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.definition) + "." + c.column);
    const RowSetDefinition& d = Get(c.definition);
    std::optional<std::size_t> i = d.ColumnIndex(c.column);
    // Fatal because the index is dereferenced on the next line.
    ASSERT_TRUE(i.has_value());
    EXPECT_EQ(d.columns[*i].database_name(), c.database_name);
  }
}

// Renders a filter condition the way the definitions write it.
std::string Render(const FilterCondition& f) {
  // Indexed by the numeric value of the operator, so the order must match the enumerators. An
  // operator added to the enumeration needs its text here, or the lookup runs past the end.
  static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
  // An argument takes precedence over a literal: gsh gives "DYS005.CGSH = :gsh", and the literal 1
  // gives "DYS005.lhxbs = 1". A condition with neither shows a question mark, which matches no
  // expectation below.
  std::string operand = f.argument ? ":" + *f.argument : f.literal.value_or("?");
  return f.column + " " + kOps[static_cast<int>(f.op)] + " " + operand;
}

TEST_F(CatalogueTest, FiltersArgumentsAndIndexes) {
  struct Case {
    const char* definition;
    std::vector<std::string> filter;
    std::vector<std::string> arguments;
    std::vector<std::vector<std::string>> indexes;
  };
  // Conditions and arguments are compared in order: DYS002 takes kjn before gsh, while the others
  // begin with gsh. A literal condition adds no argument, so DYS005 has two conditions but one
  // argument. Index columns are written without their table name.
  const Case cases[] = {
      {"d_ys007_dys002", {"DYS002.CKJN <> :kjn", "DYS002.CGSH = :gsh"}, {"kjn", "gsh"}, {}},
      {"d_ys007_dys005", {"DYS005.lhxbs = 1", "DYS005.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys006", {"DYS006.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys007", {"DYS007.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys008", {"DYS008.CGSH = :gsh", "DYS008.CFPH = :fph"}, {"gsh", "fph"}, {{"CGSH", "CFPH"}}},
      {"d_ys007_dys009", {"DYS009.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys012", {"DYS012.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys013", {"DYS013.LHXBS = 1", "DYS013.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys014", {"DYS014.CGSH = :gsh", "DYS014.CFPH = :fph"}, {"gsh", "fph"}, {{"CGSH", "CFPH"}}},
      {"d_ys007_dys015", {"DYS015.CGSH = :gsh", "DYS015.NHXBS = 1"}, {"gsh"}, {}},
      {"d_ys007_dys016", {"DYS016.CGSH = :gsh", "DYS016.CMXDM = :km"}, {"gsh", "km"}, {{"CGSH", "CMXDM"}}},
      {"d_ys007_dys017", {"DYS017.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys018", {"DYS018.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys020", {"DYS020.CGSH = :gsh"}, {"gsh"}, {}},
      {"d_ys007_dys021", {"DYS021.CGSH = :gsh", "DYS021.CPJH = :pjh"}, {"gsh", "pjh"}, {{"CGSH", "CPJH"}}},
  };
  // A pair added without a case here stops the test. Only the counts are compared, not the names.
  ASSERT_EQ(std::size(cases), std::size(kPairs));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    const RowSetDefinition& live = Get(c.definition);
    std::vector<std::string> filter;
    for (const FilterCondition& f : live.filter) filter.push_back(Render(f));
    std::vector<std::string> arguments;
    for (const RetrievalArgument& a : live.arguments) arguments.push_back(a.name);
    EXPECT_EQ(filter, c.filter);
    EXPECT_EQ(arguments, c.arguments);
    EXPECT_EQ(live.indexes, c.indexes);

    // The history side is read whole and only appended to.
    const RowSetDefinition& history = Get(std::string(c.definition) + "ls");
    EXPECT_TRUE(history.filter.empty());
    EXPECT_TRUE(history.arguments.empty());
    EXPECT_TRUE(history.indexes.empty());
  }
}

TEST(CatalogueLoadTest, ChecksFileNamesAndDuplicates) {
  // The smallest texts used here that load: a definition line, its table, its update table and one
  // key column. The name in the definition line is what the file name is checked against.
  const char* kA = "definition d_a\ntable A\nupdate A\ncolumn x A.X char(2) key\n";
  const char* kB = "definition d_b\ntable B\nupdate B\ncolumn x B.X char(2) key\n";
  {
    const EmbeddedText texts[] = {{"d_a.rowset", kA}, {"d_b.rowset", kB}};
    Result<Catalogue> loaded = Catalogue::Load(texts);
    ASSERT_TRUE(loaded.ok()) << loaded.status().message();
    ASSERT_NE(loaded->Find("d_b"), nullptr);
    EXPECT_EQ(loaded->Find("d_b")->table, "B");
    EXPECT_EQ(loaded->Find("d_c"), nullptr);
  }
  struct Case {
    const char* name;
    std::vector<EmbeddedText> texts;
    const char* message_part;
  };
  const Case cases[] = {
      {"file named after another definition", {{"d_a.rowset", kA}, {"d_c.rowset", kB}},
       "d_c.rowset: defines 'd_b', so the file must be named 'd_b.rowset'"},
      {"file without the extension", {{"d_a", kA}}, "must be named 'd_a.rowset'"},
      {"same definition twice", {{"d_a.rowset", kA}, {"d_a.rowset", kA}},
       "definition 'd_a' is already defined by d_a.rowset"},
      {"a text that does not parse", {{"d_a.rowset", kA}, {"d_b.rowset", "definition d_b\ntable B\n"}},
       "d_b.rowset:2: no 'update' line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Catalogue> loaded = Catalogue::Load(c.texts);
    // Fatal, so a set that loads by mistake ends the whole test and the cases after it do not run.
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.status().code(), Status::Code::kInvalidArgument);
    EXPECT_THAT(loaded.status().message(), HasSubstr(c.message_part));
  }
}

}  // namespace
}  // namespace ys007
