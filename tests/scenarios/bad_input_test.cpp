// What the ys007 program does with input it cannot trust: company codes and
// note numbers that hold quotes or SQL, bytes that are not UTF-8, nulls in
// key columns, values that do not fit their column's type, missing tables,
// and database paths or servers that name nothing usable. Each case ends with a clear
// message and nothing lost: a run that fails leaves the database as it was,
// byte for byte, and a run that succeeds leaves exactly what a clean run
// leaves, every copy byte for byte its original (support/archive_invariant.h).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/archive_invariant.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/silent_server.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using testing::ArchiveInvariant;
using testing::Reached;
using testing::Reported;

// SQL that adds a copy of the rows of `table` that `where` selects, with the
// assignments `set` made to the copies.
std::string CopyRows(const std::string& table, const std::string& where, const std::string& set) {
  return "CREATE TEMP TABLE copied AS SELECT * FROM " + table + " WHERE " + where + "; UPDATE copied SET " + set +
         "; INSERT INTO " + table + " SELECT * FROM copied; DROP TABLE copied;";
}

// A settled note of 01 that is used up, and so moves, in the demo.
const std::string kUsedUpNote =
    "(SELECT n.CPJH FROM DYS005 n WHERE n.CGSH = '01' AND n.LHXBS = 1 AND n.NHPJE = "
    "(SELECT sum(u.NFPJE) FROM DYS021 u WHERE u.CGSH = n.CGSH AND u.CPJH = n.CPJH) ORDER BY n.CPJH LIMIT 1)";

// A copy of that note numbered `number` (an SQL literal), with its usage;
// `used_up` false adds one yuan to its amount, so that it stays.
std::string NoteCopy(const std::string& number, bool used_up) {
  return CopyRows("DYS021", "CGSH = '01' AND CPJH = " + kUsedUpNote, "CPJH = " + number) +
         CopyRows("DYS005", "CGSH = '01' AND CPJH = " + kUsedUpNote,
                  "CPJH = " + number + (used_up ? "" : ", NHPJE = NHPJE + 1"));
}

// A balance of 01 of an earlier year, which moves, and one of the current year, which stays.
const std::string kOldBalance = "rowid = (SELECT min(rowid) FROM DYS002 WHERE CGSH = '01' AND CKJN <> '2026')";
const std::string kCurrentBalance = "rowid = (SELECT min(rowid) FROM DYS002 WHERE CGSH = '01' AND CKJN = '2026')";

// A table made again without its declared key and NOT NULL constraints, as
// another tool may have made it, rows and all.
std::string WithoutConstraints(const std::string& table) {
  return "ALTER TABLE " + table + " RENAME TO unkeyed; CREATE TABLE " + table + " AS SELECT * FROM unkeyed; DROP TABLE unkeyed;";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// db_ keeps the demo; each case runs on a copy of it.
class BadInputTest : public testing::DemoDatabaseTest {};

TEST_P(BadInputTest, EachCaseEndsWithAClearMessageAndNothingLost) {
  std::unique_ptr<testing::ScratchDatabase> copy = db_->Sibling("case");
  struct Case {
    std::string name;
    std::string setup;    // SQL run on a fresh copy of the demo database
    std::string company;  // --company
    int exit_status;
    std::string said;  // on standard error
    // After a success: counts that must come out so.
    std::vector<std::pair<std::string, std::int64_t>> then = {};
  };
  const std::string gbk_key = "CAST(x'b9abcbbe' AS TEXT)";  // 公司 in GBK, no UTF-8
  const std::string gbk_name = "CAST(x'd3a6cad5d5cbbfee' AS TEXT)";  // 应收账款
  const Case cases[] = {
      {"a company code with quotes", "", "01' OR '1'='1", 1, "has no row in dzz001"},
      {"a company code with SQL", "", "01'; DROP TABLE DYS002; --", 1, "has no row in dzz001"},
      // Regression: the notice of a company without a ledger row showed the
      // code's bytes raw, where every other notice shows them quoted.
      {"a company code in GBK without a ledger row", "", "\xc4\xe3", 1, "company '\\xc4\\xe3' has no row in dzz001"},
      {"a company code that is a quote, with rows",
       "INSERT INTO dzz001 VALUES ('''1', '2026', '11');" + CopyRows("DYS002", kOldBalance, "CGSH = '''1'"), "'1", 0,
       "",
       {{"SELECT count(*) FROM DYS002ls WHERE CGSH = '''1'", 1}, {"SELECT count(*) FROM DYS002 WHERE CGSH = '''1'", 0}}},
      {"a company code in GBK",
       "INSERT INTO dzz001 VALUES (CAST(x'b9ab' AS TEXT), '2026', '11');" +
           CopyRows("DYS002", kOldBalance, "CGSH = CAST(x'b9ab' AS TEXT)"),
       "\xb9\xab", 0, "", {{"SELECT count(*) FROM DYS002ls WHERE CGSH = CAST(x'b9ab' AS TEXT)", 1}}},
      {"note numbers with quotes and escape characters",
       NoteCopy("'N''1'", true) + NoteCopy("'N''2'", false) + NoteCopy("'N~''3'", false) + NoteCopy("'N\\4'", true) +
           NoteCopy("'N\"5'", false) + NoteCopy("'N~~6'", true),
       "01", 0, "",
       {{"SELECT count(*) FROM DYS005ls WHERE CPJH IN ('N''1', 'N\\4', 'N~~6')", 3},
        {"SELECT count(*) FROM DYS005 WHERE CPJH IN ('N''2', 'N~''3', 'N\"5')", 3},
        {"SELECT count(*) FROM DYS021 WHERE CPJH IN ('N''1', 'N\\4', 'N~~6')", 0}}},
      {"text in GBK in keys and values",
       CopyRows("DYS002", kOldBalance, "CKMDM = " + gbk_key + ", cmxkmmc = " + gbk_name) +
           NoteCopy(gbk_key, true),
       "01", 0, "",
       {{"SELECT count(*) FROM DYS002ls WHERE CKMDM = " + gbk_key + " AND cmxkmmc = " + gbk_name, 1},
        {"SELECT count(*) FROM DYS005ls WHERE CPJH = " + gbk_key, 1},
        {"SELECT count(*) FROM DYS021ls WHERE CPJH = " + gbk_key, 2}}},
      {"nulls in key columns",
       WithoutConstraints("DYS002") + WithoutConstraints("DYS002ls") + WithoutConstraints("DYS021") +
           WithoutConstraints("DYS021ls") +
           CopyRows("DYS002", kCurrentBalance, "CKMDM = 'no year', CKJN = NULL") +
           CopyRows("DYS002", kOldBalance, "CKMDM = NULL") +
           "UPDATE DYS021 SET CFPH = NULL WHERE rowid = (SELECT min(rowid) FROM DYS021 WHERE CPJH = " + kUsedUpNote + ");",
       "01", 0, "",
       // A null year is no other year; a null account or invoice number moves with its row.
       {{"SELECT count(*) FROM DYS002 WHERE CKMDM = 'no year'", 1},
        {"SELECT count(*) FROM DYS002ls WHERE CKMDM IS NULL", 1},
        {"SELECT count(*) FROM DYS021ls WHERE CFPH IS NULL", 1},
        {"SELECT count(*) FROM DYS021 WHERE CFPH IS NULL", 0}}},
      {"text in a decimal column that is only copied", "UPDATE DYS002 SET NQCYE1 = 'abc' WHERE " + kOldBalance, "01",
       0, "", {{"SELECT count(*) FROM DYS002ls WHERE NQCYE1 = 'abc'", 1}}},
      {"text in a decimal column that decides",
       "UPDATE DYS005 SET NHPJE = 'abc' WHERE CGSH = '01' AND CPJH = " + kUsedUpNote, "01", 3,
       "runtime error, the run was rolled back"},
      {"text in a decimal column that is summed",
       "UPDATE DYS021 SET NFPJE = 'abc' WHERE CGSH = '01' AND CPJH = " + kUsedUpNote, "01", 1, "usage of note"},
      {"a date that is no date",
       "UPDATE DYS009 SET DRQ = '2024-02-30 10:00:00' WHERE rowid = (SELECT min(rowid) FROM DYS009 WHERE CGSH = '01');",
       "01", 0, "kept back in DYS009",
       {{"SELECT count(*) FROM DYS009 WHERE DRQ = '2024-02-30 10:00:00'", 1}}},
      {"a missing live table", "ALTER TABLE DYS016 RENAME TO gone;", "01", 1, "table DYS016 is missing"},
      {"a missing live column", "ALTER TABLE DYS014 RENAME COLUMN CCPH TO gone;", "01", 1, "DYS014.CCPH"},
  };
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy->CopyFrom(*db_);
    if (!c.setup.empty()) {
      std::unique_ptr<Connection> db = copy->Connect();
      ASSERT_TRUE(db);
      testing::Exec(*db, c.setup);
    }
    // A success must leave what a clean run leaves; anything else, S0.
    const Reported expected = c.exit_status == 0 ? Reported::kSucceeded
                              : c.exit_status == 3 ? Reported::kRuntimeError
                                                   : Reported::kFailed;
    ArchiveInvariant invariant(*copy, *catalogue_, c.company, expected);

    const testing::ProgramEnd end = testing::RunYs007({"archive", "--db", copy->Url(), "--company", c.company}, dir_);
    ++tried;

    EXPECT_EQ(end.exit_status, c.exit_status) << end.out << end.err;
    EXPECT_NE(end.err.find(c.said), std::string::npos) << end.err;
    EXPECT_EQ(testing::ReportedByProgram(end), expected);
    const testing::Verdict verdict = invariant.Check(testing::ReportedByProgram(end));
    EXPECT_EQ(verdict.reached, c.exit_status == 0 ? Reached::kS1 : Reached::kS0);
    if (c.exit_status == 0) {
      std::unique_ptr<Connection> db = copy->Connect();
      ASSERT_TRUE(db);
      for (const auto& [sql, count] : c.then) EXPECT_EQ(testing::Scalar(*db, sql), count) << sql;
    }
  }
  std::printf("[ figures  ] %d bad inputs in the database or the company code, each as required\n", tried);
}

TEST_P(BadInputTest, APathThatIsNoDatabaseStopsTheRunBeforeItStarts) {
  const std::filesystem::path text = dir_.File("notes.txt"), empty = dir_.File("empty.sqlite"),
                              cut = dir_.File("cut.sqlite"), missing = dir_.File("nowhere") / "missing.sqlite";
  {
    std::ofstream(text) << "SQLite format 3? no, a shopping list\n";
    std::ofstream{empty};
    std::filesystem::copy_file(dir_.File("run.sqlite"), cut);  // the demo, as the SQLite engine keeps it
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  }
  struct Case {
    std::string name;
    std::filesystem::path path;
    int exit_status;
    std::string said;
  } cases[] = {
      {"a path that does not exist", missing, 2, "no database file at"},
      {"a file that is not a database", text, 2, "file is not a database"},
      {"an empty file, which holds no tables", empty, 1, "holds none of the 24 tables the run reads and writes"},
      {"a database cut in half", cut, 2, "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool existed = std::filesystem::exists(c.path);
    const std::string before = existed ? ReadFile(c.path) : "";

    const testing::ProgramEnd end = testing::RunYs007({"archive", "--db", "sqlite:" + c.path.string(), "--company", "01"}, dir_);

    EXPECT_EQ(end.exit_status, c.exit_status) << end.out << end.err;
    EXPECT_EQ(testing::ReportedByProgram(end), c.exit_status == 2 ? Reported::kCouldNotStart : Reported::kFailed);
    EXPECT_NE(end.err.find(c.said), std::string::npos) << end.err;
    EXPECT_EQ(std::filesystem::exists(c.path), existed) << "the run created a file";
    EXPECT_FALSE(std::filesystem::exists(c.path.string() + "-journal"));
    if (existed) {
      EXPECT_EQ(ReadFile(c.path), before) << "the run changed the file";
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

// The bad bytes and schemas are written in SQLite's dialect.
INSTANTIATE_TEST_SUITE_P(Sqlite, BadInputTest, ::testing::Values(testing::SqliteEngine()), testing::TestEngineName());

// A PostgreSQL server the program cannot use: a role's password wrong, in
// the URL's two places for it; a server that takes the connection and never
// answers; a socket folder where nothing listens. Each stops the run before
// it starts (exit 2), in time, and no message shows a password.
TEST(BadDatabaseUrlTest, AWrongPasswordOrAnUnreachableServerStopsTheRunBeforeItStarts) {
  auto database = testing::TestDatabase::Create(testing::Engine::kPostgresql);
  ASSERT_TRUE(database.ok()) << database.status().message();
  auto admin = (*database)->Connect();
  ASSERT_TRUE(admin.ok()) << admin.status().message();
  const std::string role = "ys007_bad_" + std::to_string(getpid());
  const std::string password = "Right" + std::to_string(getpid()) + "-pw";
  const std::string wrong = "Wrong" + std::to_string(getpid()) + "-pw";
  testing::Exec(**admin, "DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
  const std::string socket = testing::Column(**admin, "SELECT current_setting('unix_socket_directories')").at(0);
  const std::string port = testing::Column(**admin, "SELECT current_setting('port')").at(0);
  const std::string name = testing::Column(**admin, "SELECT current_database()").at(0);
  std::string encoded_socket;
  for (char c : socket) encoded_socket += c == '/' ? std::string("%2F") : std::string(1, c);
  testing::SilentServer silent;
  ASSERT_TRUE(silent.listening());
  TempDir dir, nothing_listens;

  struct Case {
    std::string name;
    std::string url;
    std::string said;
    double at_most_seconds;
  } cases[] = {
      {"a wrong password in the URL", "postgresql://" + role + ":" + wrong + "@" + encoded_socket + ":" + port + "/" + name,
       "password", 5},
      {"a wrong password as a URL parameter",
       "postgresql:///" + name + "?host=" + socket + "&port=" + port + "&user=" + role + "&password=" + wrong, "password", 5},
      {"a server that never answers", silent.url(), "no answer from the server within 1 second", 4},
      {"nothing listening", "postgresql:///x?host=" + nothing_listens.path().string(), "No such file or directory", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const testing::ProgramEnd end =
        testing::RunYs007({"archive", "--db", c.url, "--company", "01", "--connect-timeout", "1"}, dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(end.exit_status, 2) << end.out << end.err;
    EXPECT_EQ(testing::ReportedByProgram(end), Reported::kCouldNotStart);
    EXPECT_NE(end.err.find(c.said), std::string::npos) << end.err;
    EXPECT_LT(seconds, c.at_most_seconds);
    for (const std::string& secret : {password, wrong}) {
      EXPECT_EQ((end.out + end.err).find(secret), std::string::npos) << "a password is shown: " << end.out << end.err;
    }
  }
  testing::Exec(**admin, "DROP ROLE " + role);
  std::printf("[ figures  ] PostgreSQL: %zu database URLs the program cannot use, each stopped the run with exit 2, "
              "no password shown\n", std::size(cases));
}

}  // namespace
}  // namespace ys007
