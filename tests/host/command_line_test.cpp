// The ys007 program as a user runs it: commands, exit status, what it prints.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/silent_server.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Engine;
using testing::TestDatabase;

// A word for the shell: a PostgreSQL URL holds '?' and '&'.
std::string Quoted(const std::string& word) { return "'" + word + "'"; }

// What the program shows before the report that follows every run.
std::string BeforeReport(const std::string& out) { return out.substr(0, out.find("report of company ")); }

// One finished run. status is the program's exit code, or -1 when the shell did not exit normally;
// out and err hold the full text of the two streams, copied so that a later run cannot change
// them.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

// The fixture for tests that need no particular engine. gtest builds a new fixture object for each
// test, so each has its own dir_, and a file name such as demo.sqlite means the same file only
// within one test.
class CommandLineTest : public ::testing::Test {
 protected:
  // Runs the program with `arguments` (shell words, already quoted), behind
  // `launcher` when given (a command that runs it as another user).
  Ran Ys007(const std::string& arguments, const std::string& launcher = "") {
    // The same two files serve each call in a test. The shell empties them when it opens them for
    // the next run, so they are read back before Ys007 returns, and two runs through it must not
    // overlap.
    std::string out_file = dir_.File("out.txt").string(), err_file = dir_.File("err.txt").string();
    // launcher is joined without a separator, so it has to end in a space. The shell opens both
    // output files itself before it starts the launcher, so a program running as another user can
    // still write to them in a folder closed to that user.
    std::string command = launcher + std::string(YS007_BINARY) + " " + arguments + " >" + out_file + " 2>" + err_file;
    int raw = std::system(command.c_str());
    auto slurp = [](const std::string& path) {
      std::ifstream in(path);
      std::stringstream s;
      // For an empty file this sets the stream's fail bit, but str() still returns an empty
      // string, which is what a run that printed nothing should give.
      s << in.rdbuf();
      return s.str();
    };
    // system() returns a wait status, not an exit code: WEXITSTATUS means something only after
    // WIFEXITED has said yes.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out_file), slurp(err_file)};
  }
  // Builds a URL and creates nothing, so a test can name a database that does not exist. The
  // result is not quoted for the shell.
  std::string Db(const char* name = "demo.sqlite") { return "sqlite:" + dir_.File(name).string(); }

  TempDir dir_;
};

TEST_F(CommandLineTest, RejectsWhatCannotStartWithStatusTwo) {
  // A complete ledger, so that cases such as two companies or a missing module can be refused for
  // that reason and not for want of a database.
  ASSERT_EQ(Ys007("demo --db " + Db("ready.sqlite")).status, 0);
  // The leading space lets this be appended to a command. The loop below also looks for this exact
  // text to tell which cases must name the missing module.
  const std::string no_module = " --module " + dir_.File("missing.so").string();
  struct Case {
    const char* name;
    std::string arguments;
  } cases[] = {
      {"no command", ""},
      {"unknown command", "frobnicate"},
      {"archive without company", "archive --db " + Db()},
      {"archive without database", "archive --company 01"},
      {"vouchers without company", "vouchers --db " + Db()},
      {"unknown option", "archive --db " + Db() + " --company 01 --colour red"},
      // Once the last of them won, and the run went ahead for it alone.
      {"two companies", "archive --db " + Db("ready.sqlite") + " --company 01 --company 02"},
      {"two databases", "archive --db " + Db("ready.sqlite") + " --db " + Db("ready.sqlite") + " --company 01"},
      {"bad timeout", "archive --db " + Db() + " --company 01 --busy-timeout soon"},
      {"unknown URL", "archive --db mysql://x --company 01"},
      {"missing file", "archive --db " + Db("missing.sqlite") + " --company 01"},
      {"missing module", "archive --db " + Db("ready.sqlite") + " --company 01" + no_module},
      {"vouchers without its module", "vouchers --db " + Db("ready.sqlite") + " --company 01" + no_module},
      {"schema without its module", "schema" + no_module},
      {"demo without its module", "demo --db " + Db("other.sqlite") + no_module},
      {"connect timeout of zero", "archive --db " + Db() + " --company 01 --connect-timeout 0"},
      {"connect timeout not a number", "demo --db " + Db() + " --connect-timeout soon"},
      {"unknown dialect", "schema --dialect oracle"},
      {"no PostgreSQL server", "archive --db 'postgresql:///ledger?host=" + dir_.path().string() + "' --company 01"},
      {"jobs not a number", "archive --db " + Db("ready.sqlite") + " --all-companies --jobs many"},
      {"jobs for one company", "vouchers --db " + Db("ready.sqlite") + " --company 01 --jobs 2"},
      // An SQLite database takes one writer at a time.
      {"jobs on SQLite", "archive --db " + Db("ready.sqlite") + " --all-companies --jobs 2"},
  };
  for (const Case& c : cases) {
    Ran r = Ys007(c.arguments);
    // The whole table expects 2, the status for a command that is refused before a run. A run that
    // starts and then fails gives 1, as for an unknown company in DemoThenArchiveTwice.
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_FALSE(r.err.empty()) << c.name;
    // Four cases carry the option: archive, vouchers, schema and demo. For these a bare status 2
    // is not enough; the message must give the full path of the module file.
    if (c.arguments.find(no_module) != std::string::npos) {
      EXPECT_NE(r.err.find(dir_.File("missing.so").string() + ": no such module file"), std::string::npos) << r.err;
    }
  }
  // SQLite's default way of opening a database creates a file that is not there, so a mistyped
  // path could leave an empty database behind. The "missing file" case above used this name.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing.sqlite"))) << "archive created a database file";
  // Refused in one line that says why, before any run.
  const Ran side_by_side = Ys007("archive --db " + Db("ready.sqlite") + " --all-companies --jobs 2");
  EXPECT_EQ(side_by_side.out, "");
  // Comparing the whole stream, not searching in it, is what proves that there is one line and
  // nothing beside it.
  EXPECT_EQ(side_by_side.err,
            "ys007: --jobs 2 cannot run on SQLite, whose database takes one writer at a time (leave --jobs out, "
            "or run on PostgreSQL)\n");
}

// Regression: in a folder the user may not write, where SQLite cannot make
// its journal, every save of the run failed with "attempt to write a
// readonly database", seven lines and exit status 1, instead of one line
// before the run.
TEST_F(CommandLineTest, AFolderThatMayNotBeWrittenStopsTheRunBeforeItStarts) {
  // Root may write every folder, so the program runs as nobody then.
  std::string launcher;
  // The superuser is not held back by permission bits, so without another user the read-only case
  // below would succeed in writing.
  if (geteuid() == 0) {
    // GTEST_SKIP returns from the test, so nothing below runs without a launcher when the user is
    // root.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "as root every folder may be written, and no setpriv";
    launcher = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The other user must be able to pass through dir_ to reach the ledger folders. This replaces
    // the whole mode: read and search for everybody, write for the owner alone.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
  }
  using std::filesystem::perms;
  // The first case is the control: the same steps with a writable folder must succeed, so the
  // refusal in the second can be put down to the folder's mode.
  const struct {
    const char* name;
    perms folder;
    int status;
  } cases[] = {
      {"a folder that may be written", perms::all, 0},
      {"a folder that may only be read", perms::owner_read | perms::owner_exec | perms::group_read |
                                             perms::group_exec | perms::others_read | perms::others_exec,
       2},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives ledger1 and ledger2, so the second case does not meet the database or the
    // mode left by the first.
    const std::filesystem::path folder = dir_.File("ledger" + std::to_string(++n));
    std::filesystem::create_directory(folder);
    const std::string file = (folder / "ledger.sqlite").string();
    // The demo runs without the launcher and before the folder's mode is changed, because it has
    // to create the file there.
    ASSERT_EQ(Ys007("demo --db sqlite:" + file).status, 0);
    // The file itself may be written by whoever runs the program.
    std::filesystem::permissions(file, perms::all & ~(perms::owner_exec | perms::group_exec | perms::others_exec));
    // This must follow the demo and the file's own mode. From here to the restoring call at the
    // end of the loop the checks are EXPECT, since an ASSERT would leave the test with the folder
    // still closed.
    std::filesystem::permissions(folder, c.folder);
    std::ifstream in(file, std::ios::binary);
    // The whole file as bytes. The extra parentheses around the first iterator keep the line from
    // being parsed as a function declaration.
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    Ran r = Ys007("archive --db sqlite:" + file + " --company 01", launcher);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    // The contents are compared for the refused run alone; the run that succeeds is meant to
    // change the file.
    if (c.status == 2) {
      EXPECT_EQ(r.err, "ys007: cannot open the database: cannot open " + file + ": its folder " + folder.string() +
                           " may not be written, and it must be: SQLite writes the run's journal there\n")
          << c.name;
      std::ifstream again(file, std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before)
          << c.name;
    }
    // Deleting a file needs write permission on its folder, so the mode is opened again before the
    // temporary folder is cleared.
    std::filesystem::permissions(folder, perms::all);
  }
}

TEST_F(CommandLineTest, HelpExplainsEveryCommand) {
  Ran r = Ys007("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"archive", "vouchers", "DYS006", "demo", "schema", "help", "--company",
                           "--busy-timeout", "--connect-timeout", "--dialect", "--module", "--trace", "sqlite:PATH",
                           "postgresql://", "~/.pgpass", "PGPASSWORD"}) {
    // The words may stand anywhere in standard output, so the help can be laid out anew without
    // touching this test as long as the words stay.
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

TEST_F(CommandLineTest, EveryCommandHasHelpWithAnExampleAndTheVersionIsShown) {
  for (const char* command : {"archive", "vouchers", "check", "demo", "schema", "help"}) {
    Ran r = Ys007(std::string(command) + " --help");
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_NE(r.out.find("ys007 " + std::string(command)), std::string::npos) << command << ": " << r.out;
    EXPECT_NE(r.out.find("Example"), std::string::npos) << command << ": " << r.out;
    // The help of help itself is excused from listing exit statuses; the other five commands must
    // list them.
    if (std::string(command) != "help") {
      EXPECT_NE(r.out.find("Exit status"), std::string::npos) << command;
    }
  }
  Ran version = Ys007("--version");
  EXPECT_EQ(version.status, 0);
  // rfind with start position 0 can match only at the beginning, so this tests a prefix: the
  // version line must open with the program's name.
  EXPECT_EQ(version.out.rfind("ys007 ", 0), 0u) << version.out;
}

// The database may come from YS007_DB; --db, when given, wins.
TEST_F(CommandLineTest, DatabaseFromTheEnvironment) {
  ASSERT_EQ(Ys007("demo --db " + Db()).status, 0);
  // This expects 2 because no database is named at all, so YS007_DB must not already be set in the
  // environment the tests run in.
  Ran from_environment = Ys007("archive --company 01 --quiet");
  EXPECT_EQ(from_environment.status, 2) << "no database, no YS007_DB";
  // setenv changes the test process itself, and the program inherits the value through system().
  ASSERT_EQ(setenv("YS007_DB", Db().c_str(), 1), 0);
  Ran archived = Ys007("archive --company 01 --quiet");
  // The variable names a good database and --db a missing one. The failure, with the missing name
  // in the message, therefore shows that the option won.
  Ran overridden = Ys007("archive --company 01 --quiet --db " + Db("missing.sqlite"));
  // Removed before the results are checked, so that the setting does not reach later tests in the
  // same process.
  unsetenv("YS007_DB");
  EXPECT_EQ(archived.status, 0) << archived.err;
  // The exact text shows what --quiet leaves: the outcome line, with no frame title and no report
  // after it.
  EXPECT_EQ(archived.out, "提示信息: 数据转储成功!\n");
  EXPECT_EQ(overridden.status, 2) << overridden.err;
  EXPECT_NE(overridden.err.find("missing.sqlite"), std::string::npos) << overridden.err;
}

TEST_F(CommandLineTest, HelpDescribesTheArchiveWindow) {
  Ran r = Ys007("help");
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"数据转储(&1)", "退出(&2)", "DYS002 -> DYS002ls", "DYS013 -> DYS013LS", "dzz001", "数据转储成功!",
                           "数据转储失败!", "Exit status", "3  a runtime error"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

// Regression: `ys007 help` put the labels of DYS013, DYS008 and DYS014 (and of
// DYS015, DYS016) a line too high, so that the receipts read as the invoices'
// table and the lines as the receipts'.
TEST_F(CommandLineTest, HelpLabelsEachTableOnTheLineOfItsCode) {
  Ran r = Ys007("help");
  ASSERT_EQ(r.status, 0) << r.err;
  // Each label must be on the line that starts with its code. Searching the whole text would not
  // do: the words would be found even if they had slipped to a neighbouring line.
  const struct {
    const char* code;
    const char* label;
  } tables[] = {
      {"DYS002", "balances"}, {"DYS005", "notes"},    {"DYS021", "usage rows"}, {"DYS013", "invoices"},
      {"DYS008", "receipts"}, {"DYS014", "lines"},    {"DYS015", "claims"},     {"DYS016", "receipts"},
      {"DYS009", "date"},     {"dzz001", "read only"},
  };
  std::istringstream lines(r.out);
  // Keyed by the first word of a line, with leading blanks skipped. emplace keeps the first line
  // for a word, so a later sentence that begins with the same code does not replace the table's
  // entry.
  std::map<std::string, std::string> line_of;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string code;
    // An empty line yields no word and is left out.
    if (words >> code) line_of.emplace(code, line);
  }
  for (const auto& table : tables) {
    // Checked with ASSERT before the lookup below, because operator[] would add an empty line for
    // a code that is missing.
    ASSERT_TRUE(line_of.count(table.code)) << "no line of " << table.code << " in:\n" << r.out;
    EXPECT_NE(line_of[table.code].find(table.label), std::string::npos)
        << table.code << " is not labelled '" << table.label << "': " << line_of[table.code];
  }
}

// Regression: `ys007 help` did not mention the preview, and neither help
// listed the exit statuses of an interrupted run.
TEST_F(CommandLineTest, HelpNamesThePreviewAndTheStatusOfAnInterruptedRun) {
  // help and --help are separate entries with their own word lists: help must show a full preview
  // command, while --help need only name the option and say that an interrupted run is rolled
  // back.
  const struct {
    const char* arguments;
    std::vector<const char*> words;
  } cases[] = {
      {"help", {"ys007 archive --db URL --company CODE --dry-run", "130, 143", "interrupted"}},
      {"--help", {"--dry-run", "130, 143", "interrupted: rolled back, nothing was changed"}},
      {"archive --help", {"130, 143", "interrupted"}},
      {"vouchers --help", {"130, 143", "interrupted"}},
  };
  for (const auto& c : cases) {
    Ran r = Ys007(c.arguments);
    EXPECT_EQ(r.status, 0) << c.arguments;
    for (const char* word : c.words) EXPECT_NE(r.out.find(word), std::string::npos) << c.arguments << ": " << word;
  }
}

// The same commands on a fresh database of each engine.
class CommandLineOnEachEngineTest : public CommandLineTest, public ::testing::WithParamInterface<Engine> {
 protected:
  // When SetUp fails fatally, gtest does not run the test body, so tests can use database_ from
  // their first line.
  void SetUp() override { Fresh(); }

  // A new empty database in place of the last one.
  void Fresh() {
    // The old database is given up before the next is created. Connections opened earlier belong
    // to the old one, so a test that calls Fresh has to connect again and read url() again.
    database_.reset();
    auto created = TestDatabase::Create(GetParam());
    ASSERT_TRUE(created.ok()) << created.status().message();
    database_ = std::move(created).value();
  }
  const std::string& url() const { return database_->url(); }
  // A connection of the test's own, apart from the one the program opens. The result may be an
  // error, so callers check ok() first; in **db the first star gives the pointer and the second
  // the Connection.
  Result<std::unique_ptr<Connection>> Connect() const { return database_->Connect(); }

  std::unique_ptr<TestDatabase> database_;
};

// Runs each TEST_P below once for each entry of kEngines, with the engine's name as part of the
// test name.
INSTANTIATE_TEST_SUITE_P(Engines, CommandLineOnEachEngineTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

TEST_P(CommandLineOnEachEngineTest, DemoThenArchiveTwice) {
  const std::string db_url = Quoted(url());
  ASSERT_EQ(Ys007("demo --db " + db_url).status, 0);

  auto db = Connect();
  ASSERT_TRUE(db.ok()) << db.status().message();
  // Counted from the live rows before the run: balances of company 01 whose year differs from the
  // current year in its dzz001 row. A row with a null CKJN is not counted, since a comparison with
  // null is not true.
  std::int64_t movable =
      testing::Scalar(**db, "SELECT count(*) FROM DYS002 WHERE CGSH = '01' AND CKJN <> "
                            "(SELECT cdqkjn FROM dzz001 WHERE cgsh = '01')");
  std::int64_t history = testing::Scalar(**db, "SELECT count(*) FROM DYS002ls");
  // With nothing to move, the later check against history + movable would pass even for a run that
  // did nothing.
  ASSERT_GT(movable, 0);
  // Runs `command` and checks that it moved what the demo's header says, table by table.
  struct Move {
    const char* history;
    std::int64_t moved;
  };
  // Counts the history tables before and after the command and compares the differences, so rows
  // that were there beforehand do not matter. before runs parallel to moves: its entry i belongs
  // to moves[i].
  const auto run_moving = [&](const std::string& command, const std::vector<Move>& moves) {
    std::vector<std::int64_t> before;
    for (const Move& m : moves) before.push_back(testing::Scalar(**db, std::string("SELECT count(*) FROM ") + m.history));
    Ran ran = Ys007(command);
    for (std::size_t i = 0; i < moves.size(); ++i) {
      EXPECT_EQ(testing::Scalar(**db, std::string("SELECT count(*) FROM ") + moves[i].history) - before[i],
                moves[i].moved)
          << command << ": " << moves[i].history;
    }
    return ran;
  };

  // The title option replaces the word before the message: the output below starts with 提示, where
  // a run without the option prints 提示信息.
  Ran first = run_moving("archive --db " + db_url + " --company 01 --message-title 提示",
                         {{"DYS002ls", 17}, {"DYS005ls", 5}, {"DYS021ls", 8}, {"DYS013LS", 6},
                          {"DYS008ls", 8}, {"DYS014ls", 11}, {"DYS015ls", 4}, {"DYS016ls", 5},
                          {"DYS009ls", 7}, {"DYS017LS", 5}, {"DYS018LS", 5}, {"DYS020ls", 12}});
  EXPECT_EQ(first.status, 0) << first.err;
  // The frame title names the window while it is open; the message comes between.
  EXPECT_EQ(BeforeReport(first.out),
            "frame title: 应收账款管理系统 - 数据转储\n"
            "提示: 数据转储成功!\n"
            "frame title: 应收账款管理系统\n");
  // The demo's notes that their history table cannot hold are named, one line each.
  EXPECT_NE(first.err.find("ys007: kept back in DYS017 (CGSH='01', CPJH="), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("): ntxq holds "), std::string::npos) << first.err;
  EXPECT_EQ(testing::Scalar(**db, "SELECT count(*) FROM DYS002ls"), history + movable);

  // Running again finds nothing left to move. That counts as success, and the unchanged total
  // shows that no row is copied into history twice.
  Ran second = Ys007("archive --db " + db_url + " --company 01");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(testing::Scalar(**db, "SELECT count(*) FROM DYS002ls"), history + movable);

  // The vouchers, which archive leaves alone.
  Ran vouchers = run_moving("vouchers --db " + db_url + " --company 01",
                            {{"DYS006ls", 6}, {"DYS007ls", 17}, {"DYS012ls", 6}});
  EXPECT_EQ(vouchers.status, 0) << vouchers.err;

  // An unknown company gives 1, not 2: the command line is valid, the run starts and shows its
  // failure message, and the reason goes to standard error.
  Ran unknown = Ys007("archive --db " + db_url + " --company 99");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.out.find("数据转储失败!"), std::string::npos);
  EXPECT_NE(unknown.err.find("dzz001"), std::string::npos) << unknown.err;
}

// Regression: `demo --force` dropped every table of the database it was
// given, so one mistyped command destroyed a real ledger.
TEST_P(CommandLineOnEachEngineTest, DemoWritesOnlyIntoANewDatabase) {
  const bool sqlite = GetParam() == Engine::kSqlite;
  // The cases below keep a pointer into this string, so it must outlive them.
  const std::string other_table = "CREATE TABLE notes (x INTEGER); INSERT INTO notes VALUES (7);";
  struct Case {
    const char* name;
    const char* before;  // what the database gets first: "demo", SQL, or nothing
    const char* options;
    int status;
    const char* says;
  };
  // Without --force a database already in use gives 1. With it the same databases give 2, because
  // the option itself is refused whatever the database holds.
  const Case cases[] = {
      {"an empty database", "", "", 0, "demo database ready"},
      {"a ledger", "demo", "", 1, "demo writes only into a new database"},
      {"a ledger, with --force", "demo", " --force", 2, "demo no longer takes --force"},
      {"a database with a table of its own", other_table.c_str(), "", 1, "holds 1 table already"},
      {"a database with a table of its own, with --force", other_table.c_str(), " --force", 2, "--force"},
  };
  for (const Case& c : cases) {
    // Each case needs its own database, since the first one turns an empty database into a ledger
    // that would make the following ones fail.
    Fresh();
    const std::string db_url = Quoted(url());
    const std::string before = c.before;
    if (before == "demo") {
      ASSERT_EQ(Ys007("demo --db " + db_url).status, 0) << c.name;
    } else if (!before.empty()) {
      auto db = Connect();
      ASSERT_TRUE(db.ok()) << db.status().message();
      testing::Exec(**db, before);
    }
    auto db = Connect();
    ASSERT_TRUE(db.ok()) << db.status().message();
    // Picks a table that the preparation has created. For the empty database neither exists, so
    // the next line takes 0 without running the query.
    const char* count = before == "demo" ? "SELECT count(*) FROM DYS002" : "SELECT count(*) FROM notes";
    const std::int64_t rows = before.empty() ? 0 : testing::Scalar(**db, count);

    Ran r = Ys007("demo --db " + db_url + c.options);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    // Both streams are searched together, so a case need not say whether its words are a success
    // message or an error.
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.name << ": " << r.out << r.err;
    if (!before.empty()) {
      EXPECT_EQ(testing::Scalar(**db, count), rows) << c.name << ": the database was changed";
      if (before != "demo") {
        // A refusal must come before the first table is created. PostgreSQL folds unquoted names
        // to lower case, hence dys002 there, while SQLite keeps the name as it was written.
        const char* ledger = sqlite ? "SELECT count(*) FROM sqlite_master WHERE name = 'DYS002'"
                                    : "SELECT count(*) FROM pg_tables WHERE tablename = 'dys002'";
        EXPECT_EQ(testing::Scalar(**db, ledger), 0) << c.name << ": demo wrote beside another table";
      }
    }
  }
  if (sqlite) {
    // A file that is there but empty is a new database too.
    const std::string file = dir_.File("empty.sqlite").string();
    // Opening and closing the stream leaves a file of zero bytes, which SQLite reads as an empty
    // database.
    std::ofstream(file).close();
    Ran r = Ys007("demo --db sqlite:" + file);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST_P(CommandLineOnEachEngineTest, VouchersMoveOnlyWhenAskedFor) {
  const std::string db_url = Quoted(url());
  ASSERT_EQ(Ys007("demo --db " + db_url).status, 0);
  auto db = Connect();
  ASSERT_TRUE(db.ok()) << db.status().message();
  // Live tables and their history tables alternate, so in the counts an even index is live and the
  // next odd index is its history.
  const char* tables[] = {"DYS006", "DYS006ls", "DYS007", "DYS007ls", "DYS012", "DYS012ls"};
  auto counts = [&] {
    std::vector<std::int64_t> n;
    for (const char* table : tables) n.push_back(testing::Scalar(**db, std::string("SELECT count(*) FROM ") + table));
    return n;
  };
  const std::vector<std::int64_t> demo = counts();

  Ran archive = Ys007("archive --db " + db_url + " --company 01");
  EXPECT_EQ(archive.status, 0) << archive.err;
  // Comparing the vectors checks all six counts at once, live and history alike.
  EXPECT_EQ(counts(), demo) << "the archive run moved vouchers";

  Ran first = Ys007("vouchers --db " + db_url + " --company 01");
  EXPECT_EQ(first.status, 0) << first.err;
  // The run is made in the archive window, which names itself in the frame title.
  const std::string opened = "frame title: 应收账款管理系统 - 数据转储\n", closed = "frame title: 应收账款管理系统\n";
  EXPECT_EQ(BeforeReport(first.out), opened + "提示信息: 数据转储成功!\n" + closed);
  // The demo's vouchers of 01 of January to October 2026: 6 headers, 17 lines, 6 links.
  const std::vector<std::int64_t> moved = {demo[0] - 6, demo[1] + 6, demo[2] - 17, demo[3] + 17,
                                           demo[4] - 6, demo[5] + 6};
  EXPECT_EQ(counts(), moved);
  Ran again = Ys007("vouchers --db " + db_url + " --company 01");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(counts(), moved);

  // Made after the runs for company 01 and confined to company 02, so the expected counts still
  // hold. It gives a row without a month, as against company 99, which has no row.
  testing::Exec(**db, "UPDATE dzz001 SET cdqkjy = NULL WHERE cgsh = '02';");
  struct Case {
    const char* name;
    const char* company;
    const char* reason;
  } failures[] = {
      {"no dzz001 row", "99", "company '99' has no row in dzz001"},
      {"a null current month", "02", "(dzz001.cdqkjy is null): no voucher is archived"},
  };
  for (const Case& c : failures) {
    Ran r = Ys007("vouchers --db " + db_url + " --company " + c.company);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(BeforeReport(r.out), opened + "提示信息: 数据转储失败!\n" + closed) << c.name;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
  }
  // The failed runs must leave the counts exactly as the last successful run left them.
  EXPECT_EQ(counts(), moved);
}

// Regression: the outcome line came before the errors that caused it, and an
// error quoted the whole generated statement.
TEST_P(CommandLineOnEachEngineTest, ErrorsComeBeforeTheOutcomeInOneLineEach) {
  const std::string db_url = Quoted(url());
  ASSERT_EQ(Ys007("demo --db " + db_url).status, 0);
  auto db = Connect();
  ASSERT_TRUE(db.ok()) << db.status().message();
  // A refusal only the data can show: the run goes ahead and its first delete fails.
  testing::Exec(**db, testing::RefusingTrigger(GetParam(), "refuse_balances", "DELETE", "DYS002", "OLD.CGSH = '01'",
                                               "the balances are closed"));

  // The trigger stays in place, so both passes meet the same refusal and differ only in the
  // --verbose option.
  for (const bool verbose : {false, true}) {
    const std::string both = dir_.File("both.txt").string();
    // Ys007 is not used here because it keeps the streams in separate files and so loses their
    // order. With 2>&1 after the redirection, both streams write to one file and share its
    // position.
    const int raw = std::system((std::string(YS007_BINARY) + " archive --db " + db_url + " --company 01" +
                                 (verbose ? " --verbose" : "") + " >" + both + " 2>&1")
                                    .c_str());
    std::ifstream in(both);
    // The frame title's lines frame the run's report; the report is what is checked.
    std::vector<std::string> lines, titles;
    // Reads up to the line that opens the report and drops that line. Lines with the frame title
    // go to titles and the rest to lines, each list keeping its order.
    for (std::string line; std::getline(in, line) && line.rfind("report of company ", 0) != 0;) {
      (line.rfind("frame title: ", 0) == 0 ? titles : lines).push_back(line);
    }
    EXPECT_EQ(titles.size(), 2u);
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    // Guards front() and back(), and makes sure that the error and the outcome are two different
    // lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "提示信息: 数据转储失败!") << "the outcome is the last line";
    EXPECT_NE(lines.front().find("d_ys007_dys002 (DYS002): update: deleting the row with key CGSH='01'"),
              std::string::npos)
        << lines.front();
    EXPECT_NE(lines.front().find("the balances are closed"), std::string::npos) << lines.front();
    bool statement_shown = false;
    // The search is case-sensitive, so "deleting the row" in the message does not count as the
    // statement's DELETE.
    for (const std::string& line : lines) statement_shown = statement_shown || line.find("DELETE ") != std::string::npos;
    // Equality checks both ways: the statement must be absent without the option and present with
    // it.
    EXPECT_EQ(statement_shown, verbose) << "the statement text only with --verbose";
  }
}

// A run killed at any moment leaves every row either live or archived, never
// both and never neither: the database undoes the unfinished transaction.
TEST_P(CommandLineOnEachEngineTest, KilledRunLosesNothing) {
  // Where the kill falls depends on the speed of the machine: before the changes, among them, or
  // after the commit. The checks below hold in each of these cases, so no delay has to hit a given
  // moment.
  for (int delay_ms : {50, 200, 400, 800}) {
    SCOPED_TRACE("killed after " + std::to_string(delay_ms) + " ms");
    Fresh();
    ASSERT_EQ(Ys007("demo --db " + Quoted(url())).status, 0);
    auto db = Connect();
    ASSERT_TRUE(db.ok()) << db.status().message();
    std::string amounts;
    // The INSERT names no columns, so its values must match the table's columns in number and
    // order: two keys, these 42 amounts, then five more values.
    for (int i = 0; i < 42; ++i) amounts += ", '7.50'";
    // Adds 60000 balances with distinct keys, BIG1 to BIG60000, so that the run has enough work to
    // be caught in the middle.
    testing::Exec(**db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                        "INSERT INTO DYS002 SELECT '01', 'BIG' || i" + amounts +
                        ", '2024', 'M', 'op', '2024-12-31 00:00:00', 'x' FROM n;");
    // Live and history rows together, taken after the insert. Moving a row leaves this sum alone,
    // so it must be the same whether or not the run got to its commit.
    const std::int64_t total = testing::Scalar(**db, "SELECT (SELECT count(*) FROM DYS002) + (SELECT count(*) FROM DYS002ls)");
    const std::int64_t history = testing::Scalar(**db, "SELECT count(*) FROM DYS002ls");
    // Closes the connection before the fork, so that the child does not inherit it and it cannot
    // stand in the way of the run.
    db->reset();

    // fork gives the process id of the program itself. Through system() there could be a shell in
    // between, and killing that would leave the program running.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      // No shell takes part, so the URL is passed without quotes. The argument list is variadic
      // and has to end with a null of pointer type, hence the cast.
      execl(YS007_BINARY, YS007_BINARY, "archive", "--db", url().c_str(), "--company", "01", static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
      // child copied from the test process.
      _exit(127);
    }
    // Milliseconds to microseconds: 50 becomes 50000. The time runs from the fork, so it includes
    // the program's start.
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    // SIGKILL cannot be caught, so the program has no chance to roll back by itself. If it has
    // already ended, its id stays reserved until waitpid, so the signal cannot reach another
    // process.
    kill(pid, SIGKILL);
    int raw = 0;
    // Waits until the process is really gone before the database is opened again.
    waitpid(pid, &raw, 0);

    db = Connect();
    ASSERT_TRUE(db.ok()) << db.status().message();
    EXPECT_EQ(testing::Scalar(**db, "SELECT (SELECT count(*) FROM DYS002) + (SELECT count(*) FROM DYS002ls)"), total);
    const std::int64_t moved = testing::Scalar(**db, "SELECT count(*) FROM DYS002ls") - history;
    // The sum above would also hold if half the rows had been moved and committed. This asks for
    // all or nothing: the 60000 added rows plus the demo's 17, or none.
    EXPECT_TRUE(moved == 0 || moved == 60000 + 17) << moved << " rows moved";
  }
}

TEST_P(CommandLineOnEachEngineTest, SchemaCreatesEveryTableAndTheDependantIndexes) {
  const bool sqlite = GetParam() == Engine::kSqlite;
  // Without --dialect the command prints the SQLite schema. Standard output is executed as it
  // stands, so it must hold nothing but SQL.
  Ran r = Ys007(sqlite ? "schema" : "schema --dialect postgresql");
  ASSERT_EQ(r.status, 0);
  auto db = Connect();
  ASSERT_TRUE(db.ok()) << db.status().message();
  testing::Exec(**db, r.out);
  if (sqlite) {
    EXPECT_EQ(testing::Scalar(**db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 31);
    // SQLite makes its own indexes for primary keys and unique columns and stores no SQL text for
    // them; the condition leaves those out, so the list holds just the indexes the schema creates
    // by name.
    EXPECT_EQ(testing::Column(**db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"DYS008_CGSH_CFPH", "DYS014_CGSH_CFPH", "DYS016_CGSH_CMXDM", "DYS021_CGSH_CPJH"}));
  } else {
    // Unquoted, so folded to lower case as another tool's schema would be.
    EXPECT_EQ(testing::Scalar(**db, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), 31);
    // PostgreSQL gives the index of a primary key a name that ends in pkey; these are left out for
    // the same reason as SQLite's automatic ones.
    EXPECT_EQ(testing::Column(**db, "SELECT indexname FROM pg_indexes WHERE schemaname = 'public' "
                                    "AND indexname NOT LIKE '%pkey' ORDER BY indexname"),
              (std::vector<std::string>{"dys008_cgsh_cfph", "dys014_cgsh_cfph", "dys016_cgsh_cmxdm", "dys021_cgsh_cpjh"}));
    // The id column must be an identity column, so that PostgreSQL numbers the rows itself.
    EXPECT_EQ(testing::Column(**db, "SELECT data_type || ' ' || is_identity FROM information_schema.columns "
                                    "WHERE table_name = 'dys008' AND column_name = 'id'"),
              std::vector<std::string>{"integer YES"});
  }
}

// Passwords stay out of everything the program prints, and a PostgreSQL
// server that cannot be reached ends the run at once or within the timeout.
TEST_F(CommandLineTest, PostgresqlPasswordsAreNeverShownAndAnUnreachableServerIsStatusTwo) {
  auto created = TestDatabase::Create(Engine::kPostgresql);
  ASSERT_TRUE(created.ok()) << created.status().message();
  auto db = (*created)->Connect();
  ASSERT_TRUE(db.ok()) << db.status().message();
  // The folder of the server's socket, used as the host of the URLs below. The setting has to name
  // a single folder, as its whole value is taken for one path.
  const std::string folder = testing::Column(**db, "SELECT current_setting('unix_socket_directories')").at(0);
  const std::string name = testing::Column(**db, "SELECT current_database()").at(0);
  std::string host;
  // A slash would end the host part of the URL, so it is percent-encoded: /tmp/pg becomes
  // %2Ftmp%2Fpg. After decoding, a host that starts with a slash means a socket folder to
  // PostgreSQL's client library.
  for (char c : folder) host += c == '/' ? std::string("%2F") : std::string(1, c);
  const std::string secret = "TopSecret" + std::to_string(getpid());

  // The cluster trusts ys007 on its socket and ignores the password, so the demo runs and prints the URL.
  Ran demo = Ys007("demo --db " + Quoted("postgresql://ys007:" + secret + "@" + host + "/" + name));
  EXPECT_EQ(demo.status, 0) << demo.err;
  // The user must be followed directly by the @, so this would not match if the password were
  // still in the printed URL.
  EXPECT_NE(demo.out.find("postgresql://ys007@" + host + "/" + name), std::string::npos) << demo.out;

  // Has to stay alive until the loop is over, because the second case connects to it and waits for
  // an answer that does not come.
  testing::SilentServer silent;
  ASSERT_TRUE(silent.listening());
  struct Case {
    const char* name;
    std::string arguments;
    const char* says;
    // The limit for the whole run, with the start of the shell and the program included, so it is
    // set above the connect timeout: 3 seconds against 1.
    double within_seconds;
  };
  // The password stands in two places: before the @, and as a URL parameter. Both have to be kept
  // out of the messages, and the two runs fail in different ways, one by refusal and one by
  // timeout.
  const Case cases[] = {
      {"a password the server refuses",
       "archive --company 01 --db " + Quoted("postgresql://nobody:" + secret + "@" + host + "/" + name),
       "password authentication failed", 3},
      {"a password as a URL parameter", "archive --company 01 --db " + Quoted(silent.url() + "&password=" + secret) +
                                            " --connect-timeout 1",
       "no answer from the server within 1 second", 3},
  };
  for (const Case& c : cases) {
    // The steady clock is not moved by changes to the system time, so the measured span cannot
    // jump.
    const auto start = std::chrono::steady_clock::now();
    Ran r = Ys007(c.arguments);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    // Both streams are searched for the password, because an error that quotes the connection URL
    // would give it away.
    EXPECT_EQ(r.err.find(secret), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find(secret), std::string::npos) << c.name << ": " << r.out;
    EXPECT_LT(seconds, c.within_seconds) << c.name;
  }
}

}  // namespace
}  // namespace ys007
