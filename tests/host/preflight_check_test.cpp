// `ys007 check`: what it finds in a demo database that something has been
// done to, on each engine, and that it leaves the database as it found it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "host/demo/demo_data.h"
#include "host/check/preflight_check.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using testing::Engine;

struct Checked {
  int status;
  std::vector<std::string> lines;  // of standard output
  std::string err;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether a finding of `severity` ("error" or "warning") names `text`; a
// name the database reports (PostgreSQL folds them) in any case.
bool HasFinding(const Checked& checked, const std::string& severity, const std::string& text) {
  for (const std::string& line : checked.lines) {
    if (line.rfind(severity + ": ", 0) == 0 && Lower(line).find(Lower(text)) != std::string::npos) return true;
  }
  return false;
}

std::string Shown(const Checked& checked) {
  std::string text;
  for (const std::string& line : checked.lines) text += line + "\n";
  return text + checked.err;
}

class PreflightCheckTest : public testing::SchemaDatabaseTest {
 protected:
  // The demo database, then `change` run on it.
  void MakeDemo(const std::string& change) {
    OpenDatabase("");
    ASSERT_TRUE(WriteDemoData(*db_, testing::DialectOf(engine())).ok());
    if (!change.empty()) testing::Exec(*db_, change);
  }

  Checked Check(const std::optional<std::string>& company) {
    std::ostringstream out, err;
    const int status = RunPreflightCheck(database_->url(), company, *catalogue_, DatabaseOptions{}, out, err);
    Checked checked{status, {}, err.str()};
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) checked.lines.push_back(line);
    return checked;
  }

  std::string DateTimeType() const { return sqlite() ? "DATETIME" : "TIMESTAMP"; }
  // `table`, DYS020 or DYS020ls, as another tool might have made it: without
  // a key, `cgsh` and `dczrq` declared as given and `extra` behind.
  static std::string Dys020(const std::string& table, const std::string& cgsh, const std::string& dczrq,
                            const std::string& extra = "") {
    return "DROP TABLE " + table + "; CREATE TABLE " + table + " (CGSH " + cgsh +
           ", CKHDM CHAR(18), CKHMC CHAR(30), NHZSS DECIMAL(18,2), NHZSH DECIMAL(18,2), NYE DECIMAL(18,2), DCZRQ " +
           dczrq + ", CCZR CHAR(3)" + extra + ");";
  }
  std::string Dys020ls(const std::string& cgsh, const std::string& dczrq, const std::string& extra = "") const {
    return Dys020("DYS020ls", cgsh, dczrq, extra);
  }
  // Two notes of company 01 whose amounts are reals of three places
  // (PostgreSQL keeps reals only in a column of a floating-point type).
  std::string NoteAmounts() const {
    return std::string(sqlite() ? "" : "ALTER TABLE DYS017 ALTER COLUMN NDQMZ TYPE DOUBLE PRECISION;") +
           "INSERT INTO DYS017 (CGSH, CPJH, NDQMZ, DCZRQ) VALUES ('01', 'X1', 0.001, '2024-01-01 00:00:00'), "
           "('01', 'X2', 1.005, '2024-01-01 00:00:00');";
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, PreflightCheckTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

TEST_P(PreflightCheckTest, FindsWhatWouldMakeARunFailAndWarnsOfMissingIndexes) {
  struct Case {
    const char* name;
    std::string change;  // SQL run on the demo database
    std::optional<std::string> company;
    int status;
    const char* severity;  // of the finding expected, or nullptr for none at all
    std::string finding;   // a part of its line
  };
  const Case cases[] = {
      {"the demo database", "", std::nullopt, 0, nullptr, ""},
      {"the demo database, one company", "", "02", 0, nullptr, ""},
      {"a dropped column", "ALTER TABLE DYS002 DROP COLUMN CCZR;", "01", 1, "error", "DYS002.CCZR is missing"},
      {"a missing table", "DROP TABLE DYS021ls;", "01", 1, "error", "table DYS021ls is missing"},
      {"a history table missing a column", "ALTER TABLE DYS005ls DROP COLUMN CKHMC;", "01", 1, "error",
       "DYS005ls.CKHMC is missing"},
      {"a live column the row set does not carry", "ALTER TABLE DYS013 ADD COLUMN CNOTE CHAR(4);", "01", 1, "error",
       "DYS013 has a column 'CNOTE'"},
      {"a history column the INSERT leaves out, NOT NULL without a default",
       Dys020ls("CHAR(2)", DateTimeType(), ", CBY CHAR(3) NOT NULL"), "01", 1, "error", "DYS020ls.CBY is NOT NULL"},
      {"a history column with a default", Dys020ls("CHAR(2)", DateTimeType(), ", CBY CHAR(3) NOT NULL DEFAULT 'x'"),
       "01", 0, nullptr, ""},
      {"a company code kept as a floating-point number (SQLite), a zoned time (PostgreSQL)",
       Dys020ls(sqlite() ? "REAL" : "CHAR(2)", sqlite() ? "DATETIME" : "TIMESTAMP WITH TIME ZONE"), "01", 1, "error",
       sqlite() ? "DYS020ls.CGSH is declared REAL" : "DYS020ls.DCZRQ is declared timestamp with time zone"},
      {"a company code kept as a number", Dys020ls("INTEGER", DateTimeType()), "01", 0, "warning",
       "DYS020ls.CGSH is declared integer"},
      {"no dzz001 row for the company", "DELETE FROM dzz001 WHERE cgsh = '02';", "02", 1, "error",
       "dzz001 has no row for company '02'"},
      {"the other company's row gone", "DELETE FROM dzz001 WHERE cgsh = '02';", "01", 0, nullptr, ""},
      {"a null year, by which nothing moves", "UPDATE dzz001 SET cdqkjn = NULL WHERE cgsh = '01';", "01", 0,
       "warning", "company '01' has no current accounting year (cdqkjn is null): nothing will move by year"},
      {"a null month, every company", "UPDATE dzz001 SET cdqkjy = NULL WHERE cgsh = '02';", std::nullopt, 1, "error",
       "company '02' has no current accounting month (cdqkjy is null)"},
      {"a year that is no year", "UPDATE dzz001 SET cdqkjn = '26' WHERE cgsh = '01';", "01", 1, "error",
       "company '01': dzz001.cdqkjn holds '26', which is not a year of four digits"},
      {"a month that is no month, every company", "UPDATE dzz001 SET cdqkjy = '13' WHERE cgsh = '02';", std::nullopt,
       1, "error", "company '02': dzz001.cdqkjy holds '13', which is not a month from 1 to 12"},
      {"a year kept as a number",
       sqlite() ? "CREATE TABLE d (cgsh VARCHAR(2) PRIMARY KEY, cdqkjn INTEGER, cdqkjy VARCHAR(2));"
                  "INSERT INTO d SELECT * FROM dzz001; DROP TABLE dzz001; ALTER TABLE d RENAME TO dzz001;"
                : "ALTER TABLE dzz001 ALTER COLUMN cdqkjn TYPE INTEGER USING cdqkjn::integer;",
       "01", 0, "warning", "dzz001.cdqkjn is declared integer"},
      // Regression: two live rows with one key passed the check, and the run then failed.
      {"two live rows with one key",
       Dys020("DYS020", "CHAR(2)", DateTimeType()) +
           "INSERT INTO DYS020 (CGSH, CKHDM, DCZRQ) VALUES ('01', 'K1', '2024-01-02 00:00:00'), "
           "('01', 'K1', '2024-01-02 00:00:00');",
       "01", 1, "error", "DYS020 holds 2 rows with the key (CGSH='01', CKHDM='K1', DCZRQ="},
      // Regression: a real amount with more places than DYS017LS keeps passed unmentioned, and the run
      // then kept its note back.
      {"note amounts with more places than their history keeps", NoteAmounts(), "01", 0, "warning",
       "DYS017.NDQMZ holds 2 values that DYS017LS.NDQMZ cannot take as an amount of 2 places, such as 0.001 "
       "(CGSH='01', CPJH='X1'): the archive keeps each such row back in DYS017"},
      {"another company's note amounts", NoteAmounts(), "02", 0, nullptr, ""},
      {"no dzz001 at all", "DROP TABLE dzz001;", "01", 1, "error", "table dzz001 is missing"},
      {"a dropped index", "DROP INDEX DYS008_CGSH_CFPH;", "01", 0, "warning",
       "CREATE INDEX DYS008_CGSH_CFPH ON DYS008 (CGSH, CFPH);"},
      {"a live table without an index on its key", Dys020("DYS020", "CHAR(2)", DateTimeType()), "01", 0, "warning",
       "CREATE UNIQUE INDEX DYS020_key ON DYS020 (CGSH, CKHDM, DCZRQ);"},
      {"the index in the other order serves as well",
       "DROP INDEX DYS014_CGSH_CFPH; CREATE INDEX DYS014_by_invoice ON DYS014 (CFPH, CGSH);", "01", 0, nullptr, ""},
  };
  for (const Case& c : cases) {
    MakeDemo(c.change);
    const Checked checked = Check(c.company);
    EXPECT_EQ(checked.status, c.status) << c.name << ":\n" << Shown(checked);
    ASSERT_FALSE(checked.lines.empty()) << c.name << ":\n" << Shown(checked);
    EXPECT_THAT(checked.lines.back(), HasSubstr(c.status == 0 ? "the archive can run" : "the archive cannot run"))
        << c.name;
    if (c.severity == nullptr) {
      EXPECT_EQ(checked.lines.size(), 1u) << c.name << ": expected no finding:\n" << Shown(checked);
    } else {
      EXPECT_TRUE(HasFinding(checked, c.severity, c.finding))
          << c.name << ": expected " << c.severity << " naming \"" << c.finding << "\":\n" << Shown(checked);
    }
  }
}

// A history table of another layout or with narrower columns than its live
// table cannot take every live row, though each column exists.
TEST_P(PreflightCheckTest, FindsAHistoryColumnNarrowerThanItsLiveColumn) {
  if (sqlite()) {
    // SQLite holds any value in any column; only PostgreSQL's types narrow.
    MakeDemo(Dys020ls("CHAR(2)", DateTimeType()));
    EXPECT_EQ(Check("01").status, 0);
    return;
  }
  struct Case {
    const char* name;
    std::string change;
    std::string finding;
  };
  const Case cases[] = {
      {"shorter text", "ALTER TABLE DYS005ls ALTER COLUMN CKHMC TYPE VARCHAR(10);",
       "DYS005ls.ckhmc is declared character varying(10): it holds 10 characters where DYS005.ckhmc holds 30"},
      {"fewer places", "ALTER TABLE DYS020ls ALTER COLUMN NYE TYPE NUMERIC(18,1);",
       "DYS020ls.nye is declared numeric(18,1): it keeps 1 decimal places where DYS020.nye keeps 2"},
      {"a whole number", "ALTER TABLE DYS020ls ALTER COLUMN NYE TYPE INTEGER;", "it rounds the fractions"},
      {"a date without its time", "ALTER TABLE DYS017LS ALTER COLUMN DCZRQ TYPE DATE;",
       "it keeps only the date of DYS017.dczrq"},
  };
  for (const Case& c : cases) {
    MakeDemo(c.change);
    const Checked checked = Check("01");
    EXPECT_EQ(checked.status, 1) << c.name << ":\n" << Shown(checked);
    EXPECT_TRUE(HasFinding(checked, "error", c.finding)) << c.name << ":\n" << Shown(checked);
  }
}

// Tables another tool made with loose types, or none, hold what the row sets read and write.
TEST_P(PreflightCheckTest, PassesTablesDeclaredWithLooseTypes) {
  MakeDemo("");
  std::string change;
  for (const char* name : {"d_ys007_dys002", "d_ys007_dys002ls", "d_ys007_dys017", "d_ys007_dys017ls"}) {
    const RowSetDefinition* d = catalogue_->Find(name);
    ASSERT_NE(d, nullptr) << name;
    change += "DROP TABLE " + d->table + ";" + testing::UntypedTable(engine(), *d);
  }
  MakeDemo(change);
  const Checked checked = Check("01");
  EXPECT_EQ(checked.status, 0) << Shown(checked);
  EXPECT_EQ(checked.lines.size(), 1u) << Shown(checked);
}

// Regression: a role that may not delete from a live table, and a table
// loaded but never analysed, passed the check; the run then failed, or took
// minutes where it takes seconds.
TEST_P(PreflightCheckTest, FindsMissingRightsAndMissingStatisticsOnPostgresql) {
  if (sqlite()) GTEST_SKIP() << "SQLite has neither rights nor planner statistics to miss";
  MakeDemo("");
  const std::string role = "ys007_clerk_" + std::to_string(getpid());
  const std::string password = "Clerk" + std::to_string(getpid()) + "-pw";
  testing::Exec(*db_, "DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN PASSWORD '" + password +
                          "'; GRANT SELECT, INSERT, DELETE ON ALL TABLES IN SCHEMA public TO " + role +
                          "; REVOKE DELETE ON DYS002 FROM " + role + "; REVOKE INSERT ON DYS013LS FROM " + role);
  const std::string socket = testing::Column(*db_, "SELECT current_setting('unix_socket_directories')").at(0);
  const std::string port = testing::Column(*db_, "SELECT current_setting('port')").at(0);
  const std::string name = testing::Column(*db_, "SELECT current_database()").at(0);
  const std::string clerk =
      "postgresql:///" + name + "?host=" + socket + "&port=" + port + "&user=" + role + "&password=" + password;

  std::ostringstream out, err;
  EXPECT_EQ(RunPreflightCheck(clerk, "01", *catalogue_, DatabaseOptions{}, out, err), 1) << out.str() << err.str();
  EXPECT_THAT(out.str(), HasSubstr("error: the role of this connection may not DELETE DYS002")) << out.str();
  EXPECT_THAT(out.str(), HasSubstr("error: the role of this connection may not INSERT into DYS013LS")) << out.str();
  TempDir dir;
  const std::string run = std::string(YS007_BINARY) + " archive --company 01 --db '" + clerk + "' >" +
                          dir.File("out").string() + " 2>&1";
  const int raw = std::system(run.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << "the run went ahead without its rights";
  testing::Exec(*db_, "DROP OWNED BY " + role + "; DROP ROLE " + role);

  // A live table loaded afresh has no statistics until it is analysed.
  MakeDemo("CREATE TABLE fresh (LIKE DYS002 INCLUDING ALL); INSERT INTO fresh SELECT * FROM DYS002; "
           "DROP TABLE DYS002; ALTER TABLE fresh RENAME TO DYS002;");
  Checked checked = Check("01");
  EXPECT_EQ(checked.status, 0) << Shown(checked);
  EXPECT_TRUE(HasFinding(checked, "warning", "DYS002 holds rows but has never been analysed")) << Shown(checked);
  EXPECT_TRUE(HasFinding(checked, "warning", "ANALYZE DYS002;")) << Shown(checked);
  testing::Exec(*db_, "ANALYZE DYS002");
  checked = Check("01");
  EXPECT_EQ(checked.lines.size(), 1u) << Shown(checked);
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The check must leave the file byte for byte as it was, and make no other
// file beside it (no journal, no new database for a mistyped name).
TEST(PreflightCheckSqliteOnlyTest, LeavesTheDatabaseFileUnchanged) {
  TempDir dir;
  const std::filesystem::path file = dir.File("ledger.sqlite");
  const std::string demo = std::string(YS007_BINARY) + " demo --db sqlite:" + file.string() + " >/dev/null";
  ASSERT_EQ(std::system(demo.c_str()), 0);
  const std::string before = FileBytes(file);
  struct Run {
    const char* name;
    std::string arguments;
    int status;
  };
  const Run runs[] = {
      {"a database fit for the run", "check --db sqlite:" + file.string(), 0},
      {"one company", "check --db sqlite:" + file.string() + " --company 01", 0},
      {"a company it does not list", "check --db sqlite:" + file.string() + " --company 77", 1},
      {"no such file", "check --db sqlite:" + dir.File("missing.sqlite").string(), 2},
      {"no database named", "check --company 01", 2},
  };
  for (const Run& run : runs) {
    const std::string command = std::string(YS007_BINARY) + " " + run.arguments + " >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, run.status) << run.name;
    EXPECT_EQ(FileBytes(file), before) << run.name;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"ledger.sqlite"}) << run.name;
  }
}

}  // namespace
}  // namespace ys007
