// Char values compare as SQL's CHAR does, trailing blanks aside, through a
// whole archive run: on each engine, with the ledger's char columns declared
// as CHAR(n), VARCHAR(n), TEXT or (SQLite) with no type at all.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "tests/support/archive_press.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Column;
using testing::Engine;
using testing::Exec;
using testing::TestDatabase;

// The ledger of two companies whose current year is 2024, stored as '2024'
// for 01 and as '2024 ' for 02 (where the column holds the blank), with rows
// whose char values differ from their partners' only in trailing blanks.
constexpr const char* kLedger = R"sql(
INSERT INTO dzz001 VALUES ('01', '2024', '11'), ('02', '2024 ', '11');
INSERT INTO DYS002 (CGSH, CKMDM, CKJN, CMXKM, CMXKMMC) VALUES
  ('01', 'A-now', '2024 ', '-', '-'),
  ('01', 'A-old', '2023 ', '-', '-'),
  ('02', 'B-now', '2024', '-', '-'),
  ('02', 'B-old', '2023', '-', '-');
INSERT INTO DYS013 (CFPH, CGSH, LHXBS) VALUES ('F1', '01', 1), ('F2', '01', 0);
INSERT INTO DYS008 (CGSH, CFPH, CSKPJH) VALUES
  ('01', 'F1 ', 'R-padded'), ('01', 'F1', 'R-plain'), ('01', 'F1  ', 'R-padded2'),
  ('01', 'F1 X', 'R-other'), ('01', 'F2', 'R-unset');
INSERT INTO DYS014 (CFPH, CCPH, CGSH) VALUES ('F1 ', 'L-padded', '01'), ('F2', 'L-unsettled', '01');
INSERT INTO DYS015 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, NHXBS) VALUES
  ('01', '2025-03-08 00:00:00', '01', 1, 'K1', 1), ('01', '2025-03-08 00:00:00', '01', 2, 'K1 ', 1);
INSERT INTO DYS016 (CGSH, CMXDM, CBZ) VALUES ('01', 'K1 ', 'B-padded'), ('01', 'K1', 'B-plain');
INSERT INTO DYS005 (CGSH, CPJH, NHPJE, lhxbs) VALUES ('01', 'N1', 10.00, 1);
INSERT INTO DYS021 (CGSH, CPJH, CFPH, DCZRQ, NFPJE) VALUES
  ('01', 'N1 ', 'U-padded', '2025-03-08 10:00:00', 6.00), ('01', 'N1  ', 'U-padded-twice', '2025-03-08 11:00:00', 4.00);
INSERT INTO DYS009 (CGSH, CKHDM, CHPPJH, CYPJH, DRQ) VALUES
  ('01', 'C-now', '-', '-', '2024-06-01 00:00:00'), ('01', 'C-old', '-', '-', '2023-06-01 00:00:00'),
  ('02', 'D-now', '-', '-', '2024-06-01 00:00:00'), ('02', 'D-old', '-', '-', '2023-06-01 00:00:00');
)sql";

struct Table {
  const char* live;
  const char* history;
  const char* key;     // the column that names each row
  const char* padded;  // the char column whose stored bytes the history must keep
  std::vector<std::string> moved;  // the rows that leave the live table, by key
  std::vector<std::string> stay;
};

const std::vector<Table> kTables = {
    {"DYS002", "DYS002ls", "CKMDM", "CKJN", {"A-old", "B-old"}, {"A-now", "B-now"}},
    {"DYS013", "DYS013LS", "CFPH", "CFPH", {"F1"}, {"F2"}},
    {"DYS008", "DYS008ls", "CSKPJH", "CFPH", {"R-padded", "R-padded2", "R-plain"},
     {"R-other", "R-unset"}},
    {"DYS014", "DYS014ls", "CCPH", "CFPH", {"L-padded"}, {"L-unsettled"}},
    {"DYS015", "DYS015ls", "NPZH", "CMXDM", {"1", "2"}, {}},
    // Read once for the two claims of code 'K1' and 'K1 ', not twice.
    {"DYS016", "DYS016ls", "CBZ", "CMXDM", {"B-padded", "B-plain"}, {}},
    // The usage of note N1 is 6.00 + 4.00: its amount.
    {"DYS005", "DYS005ls", "CPJH", "CPJH", {"N1"}, {}},
    {"DYS021", "DYS021ls", "CFPH", "CPJH", {"U-padded", "U-padded-twice"}, {}},
    {"DYS009", "DYS009ls", "CKHDM", "CGSH", {"C-old", "D-old"}, {"C-now", "D-now"}},
};

// How the ledger's char columns are declared: `declared` replaces each
// schema type "CHAR(n)" or "VARCHAR(n)", $1 standing for n.
struct Declared {
  const char* name;
  const char* declared;
};

class BlankPaddedCharsTest : public ::testing::TestWithParam<Engine> {
 protected:
  Engine engine() const { return GetParam(); }

  std::vector<Declared> Declarations() const {
    std::vector<Declared> all = {{"CHAR(n)", "CHAR($1)"}, {"VARCHAR(n)", "VARCHAR($1)"}, {"TEXT", "TEXT"}};
    if (engine() == Engine::kSqlite) all.push_back({"no type", ""});
    return all;
  }

  // What a value of `column` holds, byte for byte: a PostgreSQL char(n) gives
  // its text without its padding, so its length in bytes tells the rest.
  std::string Stored(const std::string& column) const {
    if (engine() == Engine::kSqlite) return "hex(" + column + ")";
    return column + "::text || '|' || octet_length(" + column + ")";
  }

  std::vector<std::string> Rows(Connection& db, const std::string& what, const std::string& table) const {
    return Column(db, "SELECT " + what + " FROM " + table + " ORDER BY 1");
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, BlankPaddedCharsTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

// Regression: on SQLite the receipts and lines stored as 'F1 ' stayed, orphaned,
// when their invoice 'F1' moved, and a balance of the current year 2024 stored
// as '2024 ' was archived as if it were of another year.
TEST_P(BlankPaddedCharsTest, ValuesThatDifferOnlyInTrailingBlanksMoveTogether) {
  std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  const std::string schema = SchemaScript(*catalogue, testing::DialectOf(engine()));
  for (const Declared& d : Declarations()) {
    SCOPED_TRACE(std::string("char columns declared as ") + d.name);
    auto created = TestDatabase::Create(engine());
    ASSERT_TRUE(created.ok()) << created.status().message();
    auto opened = (*created)->Connect();
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    Connection& db = **opened;
    // A PostgreSQL CHAR(4) or VARCHAR(4) drops the blank of '2024 ' itself.
    Exec(db, std::regex_replace(schema, std::regex(R"(\b(?:VAR)?CHAR\((\d+)\))"), d.declared) + kLedger);
    std::vector<std::vector<std::string>> moving_bytes;
    for (const Table& t : kTables) {
      moving_bytes.push_back(
          Rows(db, Stored(t.padded), std::string(t.live) + " WHERE " + t.key + " IN (" + [&] {
            std::string list;
            for (const std::string& k : t.moved) list += (list.empty() ? "'" : ", '") + k + "'";
            return list;
          }() + ")"));
    }

    for (const char* company : {"01", "02"}) {
      testing::RunResult r = testing::PressOnce(db, company);
      ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted)
          << "company " << company << ": " << ::testing::PrintToString(r.diagnostics);
    }
    for (std::size_t i = 0; i < kTables.size(); ++i) {
      const Table& t = kTables[i];
      EXPECT_EQ(Rows(db, t.key, t.live), t.stay) << t.live;
      EXPECT_EQ(Rows(db, t.key, t.history), t.moved) << t.history;
      EXPECT_EQ(Rows(db, Stored(t.padded), t.history), moving_bytes[i]) << t.history << "." << t.padded;
    }
  }
}

}  // namespace
}  // namespace ys007
