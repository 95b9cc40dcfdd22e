// The ys007 program as a user runs it: commands, exit status, what it prints.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sqlite/sqlite_connection.h"
#include "tests/support/sql.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

// Runs the built program as a separate process and judges it by its exit status, its two output
// streams and the database it leaves. Most tests go through a shell command that waits for the
// program and returns a Ran; the kill test forks and executes the program itself so that it can
// stop it midway. The tests then open the same database file directly, by path rather than by URL,
// to count rows.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

class CommandLineTest : public ::testing::Test {
 protected:
  // Runs the program with `arguments` (shell words, already quoted).
  Ran Ys007(const std::string& arguments) {
    // Both files are overwritten by the next run; the returned Ran holds their text, so earlier
    // results stay valid.
    std::string out_file = dir_.File("out.txt").string(), err_file = dir_.File("err.txt").string();
    std::string command = std::string(YS007_BINARY) + " " + arguments + " >" + out_file + " 2>" + err_file;
    int raw = std::system(command.c_str());
    auto slurp = [](const std::string& path) {
      std::ifstream in(path);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    // The status is -1 if the shell did not exit normally, a value no exit status can equal.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out_file), slurp(err_file)};
  }
  std::string Db(const char* name = "demo.sqlite") { return "sqlite:" + dir_.File(name).string(); }

  TempDir dir_;
};

// Status 2 means that the run could not start, because of its arguments or its database; an
// archive that starts and fails gives 1, as company 99 does below.
TEST_F(CommandLineTest, RejectsWhatCannotStartWithStatusTwo) {
  struct Case {
    const char* name;
    std::string arguments;
  } cases[] = {
      {"no command", ""},
      {"unknown command", "frobnicate"},
      {"archive without company", "archive --db " + Db()},
      {"archive without database", "archive --company 01"},
      {"unknown option", "archive --db " + Db() + " --company 01 --colour red"},
      {"bad timeout", "archive --db " + Db() + " --company 01 --busy-timeout soon"},
      {"unknown URL", "archive --db mysql://x --company 01"},
      {"missing file", "archive --db " + Db("missing.sqlite") + " --company 01"},
  };
  for (const Case& c : cases) {
    Ran r = Ys007(c.arguments);
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_FALSE(r.err.empty()) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing.sqlite"))) << "archive created a database file";
}

TEST_F(CommandLineTest, HelpExplainsEveryCommand) {
  Ran r = Ys007("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"archive", "demo", "schema", "--company", "--force", "--busy-timeout", "sqlite:PATH"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

TEST_F(CommandLineTest, DemoThenArchiveTwice) {
  ASSERT_EQ(Ys007("demo --db " + Db()).status, 0);
  Ran again = Ys007("demo --db " + Db());
  EXPECT_EQ(again.status, 1) << "demo must refuse a database that holds its tables";
  EXPECT_NE(again.err.find("--force"), std::string::npos);
  ASSERT_EQ(Ys007("demo --db " + Db() + " --force").status, 0);

  auto db = SqliteConnection::Open(dir_.File("demo.sqlite").string(), {});
  ASSERT_TRUE(db.ok());
  // The rows an archive of company 01 should move: those whose year differs from its current year
  // in dzz001.
  std::int64_t movable =
      testing::Scalar(**db, "SELECT count(*) FROM DYS002 WHERE CGSH = '01' AND CKJN <> "
                            "(SELECT cdqkjn FROM dzz001 WHERE cgsh = '01')");
  std::int64_t history = testing::Scalar(**db, "SELECT count(*) FROM DYS002ls");
  // With nothing to move, the count after the archive would match even if the program did nothing.
  ASSERT_GT(movable, 0);

  Ran first = Ys007("archive --db " + Db() + " --company 01 --message-title 提示");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "提示: 数据转储成功!\n");
  EXPECT_EQ(testing::Scalar(**db, "SELECT count(*) FROM DYS002ls"), history + movable);

  // The first run left no row of another year, so the second succeeds and adds nothing to the
  // history.
  Ran second = Ys007("archive --db " + Db() + " --company 01");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(testing::Scalar(**db, "SELECT count(*) FROM DYS002ls"), history + movable);

  Ran unknown = Ys007("archive --db " + Db() + " --company 99");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.out.find("数据转储失败!"), std::string::npos);
  EXPECT_NE(unknown.err.find("dzz001"), std::string::npos) << unknown.err;
}

// A run killed at any moment leaves every row either live or archived, never
// both and never neither: the database undoes the unfinished transaction.
TEST_F(CommandLineTest, KilledRunLosesNothing) {
  const std::string path = dir_.File("big.sqlite").string();
  ASSERT_EQ(Ys007("demo --db sqlite:" + path).status, 0);
  {
    auto db = SqliteConnection::Open(path, {});
    ASSERT_TRUE(db.ok());
    std::string amounts;
    // The INSERT below names no columns, so its values must match DYS002 in number and order: two
    // keys, these 42 amounts, then five more.
    for (int i = 0; i < 42; ++i) amounts += ", '7.50'";
    // The recursion stops at i = 60000, which gives 60000 rows with distinct keys. Their year 2024
    // makes them all movable.
    testing::Exec(**db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                        "INSERT INTO DYS002 SELECT '01', 'BIG' || i" + amounts +
                        ", '2024', 'M', 'op', '2024-12-31 00:00:00', 'x' FROM n;");
  }
  const std::string copy = dir_.File("run.sqlite").string();
  for (int delay_ms : {50, 200, 400, 800}) {
    SCOPED_TRACE("killed after " + std::to_string(delay_ms) + " ms");
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    // SQLite would take a journal left by a killed run for one of the fresh copy and roll old
    // pages back into it.
    std::filesystem::remove(copy + "-journal");
    auto db = SqliteConnection::Open(copy, {});
    ASSERT_TRUE(db.ok());
    const std::int64_t total = testing::Scalar(**db, "SELECT (SELECT count(*) FROM DYS002) + (SELECT count(*) FROM DYS002ls)");
    const std::int64_t history = testing::Scalar(**db, "SELECT count(*) FROM DYS002ls");
    // Closes the connection before the fork, since a SQLite connection must not be carried into a
    // child process.
    db->reset();

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      const std::string url = "sqlite:" + copy;
      // Executed without a shell, so pid is the program itself and the kill reaches it.
      execl(YS007_BINARY, YS007_BINARY, "archive", "--db", url.c_str(), "--company", "01", static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit ends the child without running the test's cleanup a
      // second time.
      _exit(127);
    }
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    kill(pid, SIGKILL);
    int raw = 0;
    // Waits until the process is really gone, and its file locks with it, before the database is
    // opened again.
    waitpid(pid, &raw, 0);

    db = SqliteConnection::Open(copy, {});
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(testing::Scalar(**db, "SELECT (SELECT count(*) FROM DYS002) + (SELECT count(*) FROM DYS002ls)"), total);
    const std::int64_t moved = testing::Scalar(**db, "SELECT count(*) FROM DYS002ls") - history;
    // The kill may come before or after the commit, so both outcomes pass, but nothing in between:
    // 17 demo rows move along with the 60000 added ones.
    EXPECT_TRUE(moved == 0 || moved == 60000 + 17) << moved << " rows moved";
  }
}

TEST_F(CommandLineTest, SchemaCreatesEveryTableAndTheDependantIndexes) {
  Ran r = Ys007("schema");
  ASSERT_EQ(r.status, 0);
  auto db = SqliteConnection::Open(dir_.File("schema.sqlite").string(), {.create_if_missing = true});
  ASSERT_TRUE(db.ok());
  // Running the output as it stands also shows that the command prints nothing but SQL.
  testing::Exec(**db, r.out);
  EXPECT_EQ(testing::Scalar(**db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 31);
  // Indexes that SQLite makes itself for primary keys and unique constraints have a null sql and
  // are left out here.
  EXPECT_EQ(testing::Column(**db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"DYS008_CGSH_CFPH", "DYS014_CGSH_CFPH", "DYS016_CGSH_CMXDM", "DYS021_CGSH_CPJH"}));
}

}  // namespace
}  // namespace ys007
