// The benchmark's set-based baseline: it must move exactly what an archive run
// moves, or the benchmark compares the program with the wrong work.

#include "bench/support/set_based_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/database_url.h"
#include "host/demo/demo_data.h"
#include "host/schema_script.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using bench::AllArchiveSteps;
using bench::RunSetBasedArchive;
using bench::SetBasedRun;
using bench::SqliteSetBasedDialect;
using testing::Scalar;

// Runs the set-based archive for one company on SQLite and reads the tables back to see where each
// row ended up. SetUp gives every test a database with the schema and the demo rows, in that
// order. The failure tests use that database and compare row counts from before and after the run,
// while the rules test builds a ledger of its own with hand-picked rows.
class SetBasedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_ = testing::LoadBuiltInCatalogue();
    ASSERT_TRUE(catalogue_);
    auto opened = OpenDatabase("sqlite:" + dir_.File("demo.sqlite").string(), {.create_if_missing = true, .connect_timeout_s = {}});
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    db_ = std::move(opened).value();
    testing::Exec(*db_, SqliteSchemaScript(*catalogue_));
    Status written = WriteDemoData(*db_, SqlDialect::kSqlite);
    ASSERT_TRUE(written.ok()) << written.message();
  }

  // Covers the tables SchemaTables lists, live and history alike, so a row that changed sides
  // shows up in two counts.
  std::map<std::string, std::int64_t> Counts() {
    std::map<std::string, std::int64_t> counts;
    for (const std::string& table : SchemaTables(*catalogue_)) {
      counts[table] = Scalar(*db_, "SELECT count(*) FROM " + table);
    }
    return counts;
  }

  TempDir dir_;
  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<Connection> db_;
};

// One ledger with a row for each rule: each moves or stays as an archive run
// of company 01 (current year 2026) moves it; company 02's rows never move.
TEST_F(SetBasedArchiveTest, MovesExactlyTheRowsAnArchiveRunMoves) {
  // A second database, because the demo rows in db_ would turn up in the exact lists expected
  // below.
  auto opened = OpenDatabase("sqlite:" + dir_.File("rules.sqlite").string(), {.create_if_missing = true, .connect_timeout_s = {}});
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  Connection& db = **opened;
  testing::Exec(db, SqliteSchemaScript(*catalogue_));
  // A DYS005 row moves when lhxbs is 1 and its DYS021 amounts add up to exactly NHPJE. 'used-up'
  // has 60 + 40 = 100 and moves; 'in-part' with 60 and 'beyond' with 120 both stay. With no DYS021
  // rows the sum counts as 0, so 'zero' moves and 'unused' stays. A null NHPJE does not hold
  // 'no-amount' back, and 'open' stays in spite of its full 100 because lhxbs is 0. The DYS021
  // rows go where their DYS005 row goes.
  testing::Exec(db, R"(
    INSERT INTO dzz001 VALUES ('01', '2026', '11'), ('02', '2025', '12');
    INSERT INTO DYS002 (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc, NQCYE1) VALUES
      ('01', '1122', '2025', 'K1', 'n', '10.50'), ('01', '1122', '2026', 'K1', 'n', '11.00'),
      ('01', '1122', '2027', 'K1', 'n', '12.00'), ('02', '1122', '2024', 'K1', 'n', '13.00');
    INSERT INTO DYS005 (CGSH, CPJH, NHPJE, lhxbs) VALUES
      ('01', 'used-up', '100.00', 1), ('01', 'in-part', '100.00', 1), ('01', 'beyond', '100.00', 1),
      ('01', 'zero', '0.00', 1), ('01', 'unused', '100.00', 1), ('01', 'no-amount', NULL, 1),
      ('01', 'open', '100.00', 0), ('02', 'used-up', '100.00', 1);
    INSERT INTO DYS021 (CGSH, CPJH, CFPH, DCZRQ, NFPJE) VALUES
      ('01', 'used-up', 'F1', '2025-01-02 10:00:00', '60.00'), ('01', 'used-up', 'F2', '2025-01-03 10:00:00', '40.00'),
      ('01', 'in-part', 'F3', '2025-01-04 10:00:00', '60.00'), ('01', 'beyond', 'F4', '2025-01-05 10:00:00', '120.00'),
      ('01', 'no-amount', 'F5', '2025-01-06 10:00:00', '30.00'), ('01', 'open', 'F6', '2025-01-07 10:00:00', '100.00'),
      ('02', 'used-up', 'F7', '2025-01-08 10:00:00', '100.00');
    INSERT INTO DYS013 (CFPH, CGSH, LHXBS, CKHDM2) VALUES ('settled', '01', 1, 'K1'), ('open', '01', 0, 'K1'),
      ('settled', '02', 1, 'K1');
    INSERT INTO DYS008 (CGSH, CFPH, NJE) VALUES ('01', 'settled', '1.00'), ('01', 'settled', '2.00'),
      ('01', 'open', '3.00'), ('02', 'settled', '4.00');
    INSERT INTO DYS014 (CFPH, CCPH, CGSH) VALUES ('settled', 'P1', '01'), ('settled', 'P2', '01'), ('open', 'P1', '01'),
      ('settled', 'P1', '02');
    INSERT INTO DYS015 (CGSH, DPZRQ, CPZZ, NPZH, CMXDM, NHXBS) VALUES
      ('01', '2025-01-01 00:00:00', '01', 1, 'A', 1), ('01', '2025-01-01 00:00:00', '01', 2, 'A', 0),
      ('01', '2025-01-01 00:00:00', '01', 3, 'B', 0), ('02', '2025-01-01 00:00:00', '01', 1, 'A', 1);
    INSERT INTO DYS016 (CGSH, CMXDM, NSKJE) VALUES ('01', 'A', '1.00'), ('01', 'A', '2.00'), ('01', 'B', '3.00'),
      ('02', 'A', '4.00');
    INSERT INTO DYS009 (CGSH, DRQ, CKHDM, CHPPJH, CYPJH) VALUES ('01', '2025-06-01 09:30:00', 'K1', 'earlier', 'Y'),
      ('01', '2026-03-01 09:30:00', 'K1', 'current', 'Y'), ('01', '2027-01-05 09:30:00', 'K1', 'later', 'Y'),
      ('02', '2024-06-01 09:30:00', 'K1', 'earlier', 'Y');
    INSERT INTO DYS017 (CGSH, CPJH, NDQMZ, NTXL, DCZRQ, NTXQ) VALUES
      ('01', 'earlier', '1234.50', 25, '2025-06-01 14:10:00', NULL),
      ('01', 'days', '1234.50', 25, '2025-06-01 14:10:00', 30),
      ('01', 'rate', '1234.50', 125, '2025-06-01 14:10:00', NULL),
      ('01', 'current', '1234.50', 25, '2026-06-01 14:10:00', NULL);
    INSERT INTO DYS018 (CGSH, CPJH, DCZRQ) VALUES ('01', 'earlier', '2025-06-01 15:20:00'),
      ('01', 'current', '2026-06-01 15:20:00');
    INSERT INTO DYS020 (CGSH, CKHDM, DCZRQ) VALUES ('01', 'K1', '2025-12-31 23:00:00'), ('01', 'K1', '2026-06-30 23:00:00');
  )");
  // The year test is "not the current year" rather than "earlier": with 2026 current, the DYS002
  // row of 2027 and the DYS009 row of January 2027 move too. DYS017 asks for more than another
  // year: 'days' has an NTXQ and 'rate' has an NTXL of 125, and both stay although they are dated
  // 2025 like 'earlier', which moves.
  Result<SetBasedRun> run = RunSetBasedArchive(db, *catalogue_, SqliteSetBasedDialect(), "01", AllArchiveSteps());
  ASSERT_TRUE(run.ok()) << run.status().message();

  struct Case {
    const char* rows;  // a query over one table
    std::vector<std::string> expected;
  };
  // Dependent rows follow their parent's key within the company. DYS008 and DYS014 follow CFPH, so
  // 'settled' moves for 01 and stays for 02. DYS016 follows CMXDM: one DYS015 row of 'A' with
  // NHXBS 1 takes both DYS016 rows of 'A' along, while DYS015 row A2 itself stays. Amounts such as
  // '3.00' read back as 3 because SQLite's numeric affinity stores them as integers.
  const Case cases[] = {
      {"SELECT CGSH || ' ' || CKJN FROM DYS002", {"01 2026", "02 2024"}},
      {"SELECT CGSH || ' ' || CKJN FROM DYS002ls", {"01 2025", "01 2027"}},
      {"SELECT CGSH || ' ' || CPJH FROM DYS005", {"01 beyond", "01 in-part", "01 open", "01 unused", "02 used-up"}},
      {"SELECT CGSH || ' ' || CPJH FROM DYS005ls", {"01 no-amount", "01 used-up", "01 zero"}},
      {"SELECT CGSH || ' ' || CFPH FROM DYS021", {"01 F3", "01 F4", "01 F6", "02 F7"}},
      {"SELECT CGSH || ' ' || CFPH FROM DYS021ls", {"01 F1", "01 F2", "01 F5"}},
      {"SELECT CGSH || ' ' || CFPH FROM DYS013", {"01 open", "02 settled"}},
      {"SELECT CGSH || ' ' || CFPH || ' ' || ifnull(CKHDM2, '-') FROM DYS013LS", {"01 settled K1"}},
      {"SELECT CGSH || ' ' || NJE FROM DYS008", {"01 3", "02 4"}},
      {"SELECT CGSH || ' ' || NJE FROM DYS008ls", {"01 1", "01 2"}},
      {"SELECT CGSH || ' ' || CFPH || ' ' || CCPH FROM DYS014", {"01 open P1", "02 settled P1"}},
      {"SELECT CGSH || ' ' || CFPH || ' ' || CCPH FROM DYS014ls", {"01 settled P1", "01 settled P2"}},
      {"SELECT CGSH || ' ' || CMXDM || NPZH FROM DYS015", {"01 A2", "01 B3", "02 A1"}},
      {"SELECT CGSH || ' ' || CMXDM || NPZH FROM DYS015ls", {"01 A1"}},
      {"SELECT CGSH || ' ' || CMXDM || ' ' || NSKJE FROM DYS016", {"01 B 3", "02 A 4"}},
      {"SELECT CGSH || ' ' || CMXDM || ' ' || NSKJE FROM DYS016ls", {"01 A 1", "01 A 2"}},
      {"SELECT CGSH || ' ' || CHPPJH FROM DYS009", {"01 current", "02 earlier"}},
      {"SELECT CGSH || ' ' || CHPPJH FROM DYS009ls", {"01 earlier", "01 later"}},
      {"SELECT CPJH FROM DYS017", {"current", "days", "rate"}},
      // The history layout keeps the figures as text, a decimal with its places.
      {"SELECT CPJH || ' ' || NDQMZ || ' ' || NTXL || ' ' || typeof(NTXL) FROM DYS017LS", {"earlier 1234.50 25 text"}},
      {"SELECT CPJH FROM DYS018", {"current"}},
      {"SELECT CPJH || ' ' || ifnull(CZCBSR, '-') FROM DYS018LS", {"earlier -"}},
      {"SELECT DCZRQ FROM DYS020", {"2026-06-30 23:00:00"}},
      {"SELECT DCZRQ FROM DYS020ls", {"2025-12-31 23:00:00"}},
  };
  // Sorting by the one result column makes the comparison independent of storage order, so the
  // expected lists must be written in sorted order.
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Column(db, std::string(c.rows) + " ORDER BY 1"), c.expected) << c.rows;
  }
}

TEST_F(SetBasedArchiveTest, ACopyThatFailsLeavesEveryTableAsItWas) {
  // The last pair's copy hits a key the history table holds already, after
  // every other pair has moved its rows.
  testing::Exec(*db_,
                "INSERT INTO DYS020ls SELECT * FROM DYS020 WHERE CGSH = '01' AND strftime('%Y', DCZRQ) <> '2026' "
                "ORDER BY DCZRQ LIMIT 1");
  // Taken after the planted row went in, so that row is part of the state the failed run must
  // leave behind.
  const std::map<std::string, std::int64_t> before = Counts();
  Result<SetBasedRun> run = RunSetBasedArchive(*db_, *catalogue_, SqliteSetBasedDialect(), "01", AllArchiveSteps());
  ASSERT_FALSE(run.ok());
  // The table's name in the message shows that the run got as far as the planted key. A failure in
  // an earlier pair would leave less to undo and prove less.
  EXPECT_NE(run.status().message().find("DYS020ls"), std::string::npos) << run.status().message();
  // Counts reads through the connection that ran the archive and would also see uncommitted
  // changes, so the end of the transaction is checked on its own.
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Counts(), before);
}

// A company code the ledger does not know ends in kNotFound, which callers can tell from a failed
// copy. As after a failed copy, no transaction stays open and no count changes.
TEST_F(SetBasedArchiveTest, RefusesACompanyWithoutLedgerParameters) {
  const std::map<std::string, std::int64_t> before = Counts();
  Result<SetBasedRun> run = RunSetBasedArchive(*db_, *catalogue_, SqliteSetBasedDialect(), "09", AllArchiveSteps());
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.status().code(), Status::Code::kNotFound);
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(Counts(), before);
}

}  // namespace
}  // namespace ys007
