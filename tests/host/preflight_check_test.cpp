// `ys007 check`: what it finds in a demo database that something has been
// done to, on each engine, and that it leaves the database as it found it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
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
#include "tests/support/ys007_process.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using testing::Engine;

// What one run of the check gave back: its exit status and both of its output streams, kept apart.
struct Checked {
  int status;
  // The last line is the verdict; findings, if there are any, come before it.
  std::vector<std::string> lines;  // of standard output
  std::string err;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether a finding of `severity` ("error" or "warning") names `text`; a
// name the database reports (PostgreSQL folds them) in any case. With
// `commands` ("archive", "vouchers", "archive, vouchers") it must be
// about exactly those.
bool HasFinding(const Checked& checked, const std::string& severity, const std::string& text,
                const std::string& commands = "") {
  for (const std::string& line : checked.lines) {
    const bool about = commands.empty() ? line.rfind(severity + " (", 0) == 0
                                        : line.rfind(severity + " (" + commands + "): ", 0) == 0;
    if (about && Lower(line).find(Lower(text)) != std::string::npos) return true;
  }
  return false;
}

// Both streams in one text, for the failure messages: a check that could not connect may have
// nothing on standard output.
std::string Shown(const Checked& checked) {
  std::string text;
  for (const std::string& line : checked.lines) text += line + "\n";
  return text + checked.err;
}

class PreflightCheckTest : public testing::SchemaDatabaseTest {
 protected:
  // The demo database, then `change` run on it.
  void MakeDemo(const std::string& change) {
    // Opened anew on each call, so a test can call this in a loop and no case sees the change of
    // the one before. WriteDemoData also needs it, as it fails on a database that already holds
    // its rows.
    OpenDatabase("");
    // A failed ASSERT returns from this function only, so `change` is then not run but the calling
    // test goes on. ASSERT also requires that the function return void.
    ASSERT_TRUE(WriteDemoData(*db_, testing::DialectOf(engine())).ok());
    if (!change.empty()) testing::Exec(*db_, change);
  }

  Checked Check(const std::optional<std::string>& company, std::optional<RunCommand> command = std::nullopt,
                const std::string& url = "") {
    std::ostringstream out, err;
    const int status = RunPreflightCheck(url.empty() ? database_->url() : url, company, *catalogue_,
                                         DatabaseOptions{}, out, err, command);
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

  // PostgreSQL: a role of its own that `grants` (run as the superuser, with
  // ROLE for its name) gives its rights, and the URL it signs on with;
  // dropped by DropClerk.
  std::string Clerk(const std::string& grants) {
    clerk_ = "ys007_clerk_" + std::to_string(getpid());
    const std::string password = "Clerk" + std::to_string(getpid()) + "-pw";
    std::string sql = grants;
    for (std::size_t at = sql.find("ROLE"); at != std::string::npos; at = sql.find("ROLE", at + clerk_.size())) {
      sql.replace(at, 4, clerk_);
    }
    testing::Exec(*db_, "DROP ROLE IF EXISTS " + clerk_ + "; CREATE ROLE " + clerk_ + " LOGIN PASSWORD '" + password +
                            "'; " + sql);
    const std::string socket = testing::Column(*db_, "SELECT current_setting('unix_socket_directories')").at(0);
    const std::string port = testing::Column(*db_, "SELECT current_setting('port')").at(0);
    const std::string name = testing::Column(*db_, "SELECT current_database()").at(0);
    return "postgresql:///" + name + "?host=" + socket + "&port=" + port + "&user=" + clerk_ + "&password=" + password;
  }
  void DropClerk() { testing::Exec(*db_, "DROP OWNED BY " + clerk_ + "; DROP ROLE " + clerk_); }

  // The exit status of `ys007 COMMAND --dry-run` for company 01 on `url`.
  int DryRun(const char* command, const std::string& url) {
    TempDir dir;
    return testing::RunYs007({command, "--db", url, "--company", "01", "--dry-run", "--quiet"}, dir).exit_status;
  }

  std::string clerk_;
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
    bool archive_runs = status == 0;  // false where only ys007 vouchers can run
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
      {"a null year, by which nothing moves", "UPDATE dzz001 SET cdqkjn = NULL WHERE cgsh = '01';", "01", 1,
       "warning", "company '01' has no current accounting year (cdqkjn is null): nothing will move by year", true},
      {"a null month, every company", "UPDATE dzz001 SET cdqkjy = NULL WHERE cgsh = '02';", std::nullopt, 1, "error",
       "company '02' has no current accounting month (cdqkjy is null)", true},
      {"a year that is no year", "UPDATE dzz001 SET cdqkjn = '26' WHERE cgsh = '01';", "01", 1, "error",
       "company '01': dzz001.cdqkjn holds '26', which is not a year of four digits"},
      {"a month that is no month, every company", "UPDATE dzz001 SET cdqkjy = '13' WHERE cgsh = '02';", std::nullopt,
       1, "error", "company '02': dzz001.cdqkjy holds '13', which is not a month from 1 to 12", true},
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
    EXPECT_THAT(checked.lines.back(), HasSubstr(c.archive_runs ? "the archive can run" : "the archive cannot run"))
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
  // PostgreSQL refuses text that is too long, so a name of 30 characters would stop the INSERT
  // into a column of 10. The other three lose data without an error: 12.34 becomes 12.3 with one
  // decimal place and 12 as an integer, and a DATE drops the time of day. The check has to report
  // all four as errors.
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
    // The messages name columns in lower case because PostgreSQL folds unquoted names; HasFinding
    // ignores case, so the table names may be written either way.
    EXPECT_TRUE(HasFinding(checked, "error", c.finding)) << c.name << ":\n" << Shown(checked);
  }
}

// Tables another tool made with loose types, or none, hold what the row sets read and write.
TEST_P(PreflightCheckTest, PassesTablesDeclaredWithLooseTypes) {
  MakeDemo("");
  std::string change;
  // Two live tables, each with its history table, so that both sides of a pair lose their declared
  // types together and neither is narrower than the other.
  for (const char* name : {"d_ys007_dys002", "d_ys007_dys002ls", "d_ys007_dys017", "d_ys007_dys017ls"}) {
    // Find takes the name of a row set, not of a table; the table's name comes from the
    // definition.
    const RowSetDefinition* d = catalogue_->Find(name);
    ASSERT_NE(d, nullptr) << name;
    change += "DROP TABLE " + d->table + ";" + testing::UntypedTable(engine(), *d);
  }
  // The second call starts over with a new demo database and swaps the tables there. The four
  // rebuilt tables are empty when the check runs.
  MakeDemo(change);
  const Checked checked = Check("01");
  EXPECT_EQ(checked.status, 0) << Shown(checked);
  // Only the verdict may be printed, so loose types must not even cause a warning.
  EXPECT_EQ(checked.lines.size(), 1u) << Shown(checked);
}

// Regression: a role that may not delete from a live table, and a table
// loaded but never analysed, passed the check; the run then failed, or took
// minutes where it takes seconds.
TEST_P(PreflightCheckTest, FindsMissingRightsAndMissingStatisticsOnPostgresql) {
  if (sqlite()) GTEST_SKIP() << "SQLite has neither rights nor planner statistics to miss";
  MakeDemo("");
  const std::string clerk = Clerk("GRANT SELECT, INSERT, DELETE ON ALL TABLES IN SCHEMA public TO ROLE; "
                                  "REVOKE DELETE ON DYS002 FROM ROLE; REVOKE INSERT ON DYS013LS FROM ROLE;");

  std::ostringstream out, err;
  EXPECT_EQ(RunPreflightCheck(clerk, "01", *catalogue_, DatabaseOptions{}, out, err), 1) << out.str() << err.str();
  EXPECT_THAT(out.str(), HasSubstr("error (archive): the role of this connection may not DELETE DYS002")) << out.str();
  EXPECT_THAT(out.str(), HasSubstr("error (archive): the role of this connection may not INSERT into DYS013LS"))
      << out.str();
  TempDir dir;
  const std::string run = std::string(YS007_BINARY) + " archive --company 01 --db '" + clerk + "' >" +
                          dir.File("out").string() + " 2>&1";
  const int raw = std::system(run.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << "the run went ahead without its rights";
  DropClerk();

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

// Regression: findings that stop only ys007 vouchers (a role without DELETE
// on the voucher tables, a null month) made check say that the archive
// cannot run, while the archive's own preview would commit.
TEST_P(PreflightCheckTest, NamesTheCommandsEachFindingStopsAndAgreesWithTheirPreviews) {
  struct Case {
    const char* name;
    std::string change;    // SQL run on the demo database
    const char* severity;  // of the finding expected
    std::string finding;   // a part of its line
    const char* commands;  // those it names
    bool archive_runs, vouchers_run;
  };
  const Case cases[] = {
      {"a voucher line column dropped", "ALTER TABLE DYS007 DROP COLUMN CZY;", "error", "DYS007.CZY is missing",
       "vouchers", true, false},
      {"a balance column dropped", "ALTER TABLE DYS002 DROP COLUMN CCZR;", "error", "DYS002.CCZR is missing",
       "archive", false, true},
      {"no current month", "UPDATE dzz001 SET cdqkjy = NULL WHERE cgsh = '01';", "error",
       "company '01' has no current accounting month", "vouchers", true, false},
      {"no month column at all", "ALTER TABLE dzz001 DROP COLUMN cdqkjy;", "error", "dzz001.cdqkjy is missing",
       "vouchers", true, false},
      {"no current year", "UPDATE dzz001 SET cdqkjn = NULL WHERE cgsh = '01';", "error",
       "company '01' has no current accounting year (cdqkjn is null), so ys007 vouchers cannot tell", "vouchers", true,
       false},
      {"no current year, for the archive", "UPDATE dzz001 SET cdqkjn = NULL WHERE cgsh = '01';", "warning",
       "nothing will move by year", "archive", true, false},
      {"no ledger row for the company", "DELETE FROM dzz001 WHERE cgsh = '01';", "error",
       "dzz001 has no row for company '01'", "archive, vouchers", false, false},
  };
  for (const Case& c : cases) {
    MakeDemo(c.change);
    const Checked both = Check("01");
    EXPECT_EQ(both.status, c.archive_runs && c.vouchers_run ? 0 : 1) << c.name << ":\n" << Shown(both);
    EXPECT_TRUE(HasFinding(both, c.severity, c.finding, c.commands)) << c.name << ":\n" << Shown(both);
    ASSERT_FALSE(both.lines.empty()) << c.name;
    const std::string verdict = c.archive_runs == c.vouchers_run
                                    ? (c.archive_runs ? ", and so can ys007 vouchers" : ", nor can ys007 vouchers")
                                    : (c.vouchers_run ? ", ys007 vouchers can:" : ", ys007 vouchers cannot:");
    EXPECT_THAT(both.lines.back(), HasSubstr(c.archive_runs ? "the archive can run" : "the archive cannot run"))
        << c.name;
    EXPECT_THAT(both.lines.back(), HasSubstr(verdict)) << c.name;
    // Each command checked alone, and its preview, come to the same.
    const Checked archive = Check("01", RunCommand::kArchive);
    EXPECT_EQ(archive.status, c.archive_runs ? 0 : 1) << c.name << ":\n" << Shown(archive);
    EXPECT_THAT(archive.lines.back(), HasSubstr(c.archive_runs ? "the archive can run" : "the archive cannot run"))
        << c.name;
    EXPECT_EQ(DryRun("archive", database_->url()), c.archive_runs ? 0 : 1) << c.name;
    const Checked vouchers = Check("01", RunCommand::kVouchers);
    EXPECT_EQ(vouchers.status, c.vouchers_run ? 0 : 1) << c.name << ":\n" << Shown(vouchers);
    EXPECT_THAT(vouchers.lines.back(),
                HasSubstr(c.vouchers_run ? "ys007 vouchers can run" : "ys007 vouchers cannot run"))
        << c.name;
    EXPECT_EQ(DryRun("vouchers", database_->url()), c.vouchers_run ? 0 : 1) << c.name;
    for (const Checked* alone : {&archive, &vouchers}) {
      for (const std::string& line : alone->lines) {
        const bool about_other = line.find(alone == &archive ? "(vouchers)" : "(archive)") != std::string::npos;
        EXPECT_FALSE(about_other) << c.name << ": a finding about the command not checked: " << line;
      }
    }
  }
  if (sqlite()) return;  // rights are PostgreSQL's
  MakeDemo("");
  const std::string clerk = Clerk("GRANT SELECT, INSERT, DELETE ON ALL TABLES IN SCHEMA public TO ROLE; "
                                  "REVOKE DELETE ON DYS006, DYS007, DYS012 FROM ROLE;");
  const Checked checked = Check("01", std::nullopt, clerk);
  EXPECT_EQ(checked.status, 1) << Shown(checked);
  for (const char* table : {"DYS006", "DYS007", "DYS012"}) {
    EXPECT_TRUE(HasFinding(checked, "error", std::string("may not DELETE ") + table, "vouchers")) << Shown(checked);
  }
  EXPECT_THAT(checked.lines.back(), HasSubstr("the archive can run on ")) << Shown(checked);
  EXPECT_THAT(checked.lines.back(), HasSubstr(", ys007 vouchers cannot: 3 errors")) << Shown(checked);
  EXPECT_EQ(Check("01", RunCommand::kArchive, clerk).status, 0);
  EXPECT_EQ(DryRun("archive", clerk), 0);
  EXPECT_EQ(DryRun("vouchers", clerk), 1);
  DropClerk();
}

// Regression: a history table whose id sequence was behind its largest id
// (rows loaded with ids of their own) passed the check, and the run failed
// naming the live row's id as the key that was taken.
TEST_P(PreflightCheckTest, WarnsOfAnIdSequenceBehindItsRowsAndTheRunNamesWhatToDo) {
  struct Case {
    const char* name;
    std::string change;  // after rows with ids of their own went into DYS008ls
  };
  // SQLite cannot fall behind: a new rowid is past the largest the table
  // holds, with AUTOINCREMENT too, however far sqlite_sequence is set back.
  const std::vector<Case> cases =
      sqlite() ? std::vector<Case>{{"a rowid key", ""},
                                   {"an AUTOINCREMENT key with sqlite_sequence set back", "AUTOINCREMENT"}}
               : std::vector<Case>{{"rows moved inside the database", ""},
                                   // A history column declared otherwise than its live column: the row path.
                                   {"rows sent one by one", "ALTER TABLE DYS008ls ALTER COLUMN CKHMC TYPE VARCHAR(40);"}};
  const std::regex taken(
      "inserting the row that held id=([0-9]+) \\(DYS008ls numbers it anew\\): DYS008ls numbered the row id ([0-9]+), "
      "which a row of DYS008ls holds already");
  const std::string setval = "SELECT setval(pg_get_serial_sequence('DYS008ls', 'id'), (SELECT max(id) FROM DYS008ls));";
  for (const Case& c : cases) {
    MakeDemo(sqlite() ? "INSERT INTO DYS008ls (id, CGSH) VALUES (200, '09');"
                      : "INSERT INTO DYS008ls (id, CGSH) SELECT g, '09' FROM generate_series(5, 200) g;");
    if (c.change == "AUTOINCREMENT") {
      std::string create = testing::Column(*db_, "SELECT sql FROM sqlite_master WHERE name = 'DYS008ls'").at(0);
      const std::string key = "id INTEGER PRIMARY KEY";
      ASSERT_NE(create.find(key), std::string::npos) << create;
      create.insert(create.find(key) + key.size(), " AUTOINCREMENT");
      testing::Exec(*db_, "ALTER TABLE DYS008ls RENAME TO old; " + create +
                              "; INSERT INTO DYS008ls SELECT * FROM old; DROP TABLE old; "
                              "UPDATE sqlite_sequence SET seq = 1 WHERE name = 'DYS008ls';");
      ASSERT_EQ(testing::Column(*db_, "SELECT seq FROM sqlite_sequence WHERE name = 'DYS008ls'").at(0), "1");
    } else if (!c.change.empty()) {
      testing::Exec(*db_, c.change);
    }
    Checked checked = Check("01");
    EXPECT_EQ(checked.status, 0) << c.name << ":\n" << Shown(checked);
    TempDir dir;
    testing::ProgramEnd run = testing::RunYs007({"archive", "--db", database_->url(), "--company", "01"}, dir);
    if (sqlite()) {
      EXPECT_EQ(checked.lines.size(), 1u) << c.name << ": expected no finding:\n" << Shown(checked);
      EXPECT_EQ(run.exit_status, 0) << c.name << ":\n" << run.err;
      continue;
    }
    EXPECT_TRUE(HasFinding(checked, "warning", "DYS008ls.id is numbered by a sequence that is behind its rows: it "
                                               "gives 5 next, and the largest id of DYS008ls is 200", "archive"))
        << c.name << ":\n" << Shown(checked);
    EXPECT_TRUE(HasFinding(checked, "warning", "to move it on: " + setval, "archive")) << Shown(checked);

    EXPECT_EQ(run.exit_status, 1) << c.name << ":\n" << run.err;
    EXPECT_THAT(run.out, HasSubstr("数据转储失败!")) << c.name;
    std::smatch named;
    ASSERT_TRUE(std::regex_search(run.err, named, taken)) << c.name << ":\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr("move it on with " + setval + " and run again")) << c.name;
    // The id named is one DYS008ls holds; the one the row held is a live receipt's, rolled back in place.
    EXPECT_EQ(testing::Column(*db_, "SELECT count(*) FROM DYS008ls WHERE id = " + named[2].str()).at(0), "1");
    EXPECT_EQ(testing::Column(*db_, "SELECT count(*) FROM DYS008 WHERE cgsh = '01' AND id = " + named[1].str()).at(0),
              "1");

    // What both say to do lets the run through.
    testing::Exec(*db_, setval);
    checked = Check("01");
    EXPECT_EQ(checked.lines.size(), 1u) << c.name << ": expected no finding:\n" << Shown(checked);
    run = testing::RunYs007({"archive", "--db", database_->url(), "--company", "01"}, dir);
    EXPECT_EQ(run.exit_status, 0) << c.name << ":\n" << run.err;
  }
}

// Read in binary, so no byte is translated. A file that cannot be opened gives an empty string,
// which differs from the content of any database that holds tables.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The check must leave the file byte for byte as it was, and make no other
// file beside it (no journal, no new database for a mistyped name).
TEST(PreflightCheckSqliteOnlyTest, LeavesTheDatabaseFileUnchanged) {
  // Nothing but the database may be written into this folder, since its listing is compared below;
  // the output of every command therefore goes to /dev/null.
  TempDir dir;
  const std::filesystem::path file = dir.File("ledger.sqlite");
  // The demo is written by a separate process, which has ended and closed the file before its
  // bytes are read for comparison.
  const std::string demo = std::string(YS007_BINARY) + " demo --db sqlite:" + file.string() + " >/dev/null";
  ASSERT_EQ(std::system(demo.c_str()), 0);
  const std::string before = FileBytes(file);
  struct Run {
    const char* name;
    std::string arguments;
    // 0 when the archive can run, 1 when the check found an error, 2 when there was no database to
    // check.
    int status;
  };
  const Run runs[] = {
      {"a database fit for the run", "check --db sqlite:" + file.string(), 0},
      {"one company", "check --db sqlite:" + file.string() + " --company 01", 0},
      {"a company it does not list", "check --db sqlite:" + file.string() + " --company 77", 1},
      {"no such file", "check --db sqlite:" + dir.File("missing.sqlite").string(), 2},
      {"no database named", "check --company 01", 2},
  };
  // All runs share the one file and are compared with its bytes from before the first run, so a
  // change made by any of them shows.
  for (const Run& run : runs) {
    const std::string command = std::string(YS007_BINARY) + " " + run.arguments + " >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, run.status) << run.name;
    EXPECT_EQ(FileBytes(file), before) << run.name;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().filename());
    // SQLite by default creates a missing database when it opens one, so after the run with
    // missing.sqlite this list would have two names if the check opened it that way. With a single
    // entry expected, the unspecified order of the directory listing does not matter.
    EXPECT_EQ(files, std::vector<std::string>{"ledger.sqlite"}) << run.name;
  }
}

}  // namespace
}  // namespace ys007
