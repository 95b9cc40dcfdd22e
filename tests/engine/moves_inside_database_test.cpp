// The balance rows archived two ways on each engine, moved inside the
// database by their addresses and sent row by row through a connection that
// hides the addresses, must leave history tables that hold the same values
// of the same stored types, row by row in the order the history generated
// its ids.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/data/forwarding_connection.h"
#include "platform/data/pair_move.h"
#include "platform/runtime/run_observer.h"
#include "tests/support/archive_press.h"
#include "tests/support/run_tally.h"
#include "tests/support/sql.h"
#include "tests/support/stored_tables.h"
#include "tests/support/sqlite_full_disk.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Engine;
using testing::Exec;
using testing::Scalar;
using testing::StoredRows;
using testing::TestDatabase;
using testing::WholeDatabase;

// A real connection passed through, which counts the groups the database
// moved, or, with `row_path`, withholds the mover, so that every row takes
// the row path.
class CountingConnection final : public ForwardingConnection {
 public:
  CountingConnection(Connection& real, bool row_path) : ForwardingConnection(real), row_path_(row_path) {}
  RowMover* mover() override {
    if (row_path_ || !ForwardingConnection::mover()) return nullptr;
    if (!mover_) mover_ = std::make_unique<CountingMover>(*this, *ForwardingConnection::mover());
    return mover_.get();
  }
  // The `n`th move (from 1) is refused as a database refuses a group, or,
  // with `as_error`, fails as a lost connection fails it.
  void FailMove(int n, bool as_error) {
    fail_move_ = n;
    fail_as_error_ = as_error;
  }
  int moved_groups() const { return moved_groups_; }

 private:
  class CountingMover final : public ForwardingRowMover {
   public:
    CountingMover(CountingConnection& owner, RowMover& real) : ForwardingRowMover(real), owner_(owner) {}
    Result<bool> MoveRows(Connection& through, const RowMove& move, std::span<const StoredValue> addresses) override {
      if (++owner_.moves_ == owner_.fail_move_) {
        if (owner_.fail_as_error_) return Status::DatabaseError("connection lost");
        return false;
      }
      Result<bool> moved = ForwardingRowMover::MoveRows(through, move, addresses);
      if (moved.ok() && *moved) ++owner_.moved_groups_;
      return moved;
    }

   private:
    CountingConnection& owner_;
  };

  bool row_path_;
  std::unique_ptr<CountingMover> mover_;
  int moved_groups_ = 0;
  int moves_ = 0;
  int fail_move_ = 0;
  bool fail_as_error_ = false;
};

// The balance columns in table order, each with the type `typed` gives it
// (SQLite: none at all when untyped).
std::vector<std::string> BalanceColumns(Engine engine, bool typed) {
  const auto text = [&](const std::string& name, int length) {
    if (engine == Engine::kSqlite && !typed) return name;
    return name + " VARCHAR(" + std::to_string(length) + ")";
  };
  const std::string amount = engine == Engine::kSqlite && !typed ? "" : " NUMERIC(16,2)";
  std::vector<std::string> columns = {text("CGSH", 2), text("CKMDM", 15)};
  for (int k = 1; k <= 14; ++k) {
    for (const char* group : {"NQCYE", "NMJ", "NMD"}) columns.push_back(group + std::to_string(k) + amount);
  }
  for (const std::string& c : {text("CKJN", 4), text("CMXKM", 18), text("CCZR", 3)}) columns.push_back(c);
  columns.push_back(engine == Engine::kSqlite && !typed ? "DCZRQ" : "DCZRQ TIMESTAMP(6)");
  columns.push_back(text("cmxkmmc", 30));
  return columns;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : ", ") + p;
  return s;
}

struct Ledger {
  const char* name;
  bool typed;  // SQLite: declared types; else none, as another tool may leave them
};

// The live table, and a history with the same columns in reverse order,
// after an id it generates unless `numbered` is false; both unique by their
// key unless `keyed` is false.
std::string BalanceTables(Engine engine, bool typed, bool keyed = true, bool numbered = true) {
  std::vector<std::string> live = BalanceColumns(engine, typed);
  std::vector<std::string> history(live.rbegin(), live.rend());
  if (numbered) {
    history.insert(history.begin(), engine == Engine::kSqlite ? "hid INTEGER PRIMARY KEY" : "hid SERIAL PRIMARY KEY");
  }
  const std::string key = keyed ? ", UNIQUE (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc)" : "";
  return "CREATE TABLE DYS002 (" + Joined(live) + key + ");\n" + "CREATE TABLE DYS002ls (" + Joined(history) + key +
         ");\n";
}

// Rows with every quirk the engine can hold: amounts as integers, reals and
// decimal texts, NULLs, trailing blanks, Chinese text, microseconds, years
// held as integers and texts, and on SQLite bytes that are not UTF-8.
std::string BalanceRows(Engine engine, int rows) {
  const bool sqlite = engine == Engine::kSqlite;
  const std::vector<std::string> amounts = sqlite ? std::vector<std::string>{"10", "0.1", "'12.50'", "NULL", "'-0.01'",
                                                                             "1234567890123.45"}
                                                  : std::vector<std::string>{"10", "0.10", "12.50", "NULL", "-0.01",
                                                                             "12345678901234.56"};
  std::string s;
  for (int i = 0; i < rows; ++i) {
    std::string row = "INSERT INTO DYS002 VALUES ('01', 'A" + std::to_string(i) + (i % 3 == 0 ? "  " : "") + "'";
    for (int a = 0; a < 42; ++a) row += ", " + amounts[static_cast<std::size_t>(i + a) % amounts.size()];
    const std::string year = i % 4 == 0 ? "'2026'" : (sqlite && i % 2 ? "2024" : "'2025'");
    row += ", " + year + ", " + (i % 5 == 0 ? "NULL" : "'M1 '") + ", '' , '2024-02-29 23:59:59." +
           std::to_string(100000 + i) + "', ";
    row += sqlite && i % 2 ? "'应收账款' || x'b0a1ff');\n" : "'应收账款');\n";
    s += row;
  }
  return s;
}

// Every value of the history table as stored, with its storage class, in
// the order of the generated ids.
std::vector<std::string> HistorySnapshot(Connection& db) { return StoredRows(db, "SELECT * FROM DYS002ls ORDER BY hid"); }

class MovesInsideDatabaseTest : public ::testing::TestWithParam<Engine> {
 protected:
  Engine engine() const { return GetParam(); }

  // A database with the schema, the ledger row for company 01 and the balance tables of `ledger`.
  std::unique_ptr<TestDatabase> Make(const Ledger& ledger, int rows, bool keyed = true, bool numbered = true) {
    auto created = TestDatabase::Create(engine());
    EXPECT_TRUE(created.ok()) << created.status().message();
    if (!created.ok()) return nullptr;
    auto opened = (*created)->Connect();
    EXPECT_TRUE(opened.ok()) << opened.status().message();
    if (!opened.ok()) return nullptr;
    auto catalogue = Catalogue::LoadBuiltIn();
    EXPECT_TRUE(catalogue.ok());
    const std::string schema =
        SchemaScript(*catalogue, engine() == Engine::kSqlite ? SqlDialect::kSqlite : SqlDialect::kPostgresql);
    Exec(**opened, schema + "DROP TABLE DYS002; DROP TABLE DYS002ls;");
    Exec(**opened, BalanceTables(engine(), ledger.typed, keyed, numbered));
    Exec(**opened, "INSERT INTO dzz001 (cgsh, cdqkjn, cdqkjy) VALUES ('01', '2026', '11');");
    Exec(**opened, "BEGIN;" + BalanceRows(engine(), rows) + "COMMIT;");
    return std::move(created).value();
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, MovesInsideDatabaseTest, ::testing::ValuesIn(testing::kEngines),
                         testing::EngineTestName);

TEST_P(MovesInsideDatabaseTest, TheHistoryHoldsWhatTheRowPathStores) {
  const Ledger ledgers[] = {{"declared types", true}, {"no declared types", false}};
  // More rows than one group takes, so that the groups keep the order too.
  const int rows = 2 * static_cast<int>(PairMove::kRowsPerMove);
  for (const Ledger& ledger : ledgers) {
    if (engine() == Engine::kPostgresql && !ledger.typed) continue;  // every PostgreSQL column has a type
    std::unique_ptr<TestDatabase> moved_db = Make(ledger, rows);
    std::unique_ptr<TestDatabase> row_db = Make(ledger, rows);
    ASSERT_TRUE(moved_db && row_db) << ledger.name;
    auto moved_connection = moved_db->Connect();
    auto row_connection = row_db->Connect();
    ASSERT_TRUE(moved_connection.ok() && row_connection.ok()) << ledger.name;
    CountingConnection inside(**moved_connection, false);
    CountingConnection row_by_row(**row_connection, true);

    testing::RunResult moved = testing::PressOnce(inside, "01");
    testing::RunResult by_row = testing::PressOnce(row_by_row, "01");

    EXPECT_EQ(moved.outcome, ArchiveOutcome::kCommitted) << ledger.name;
    EXPECT_EQ(by_row.outcome, ArchiveOutcome::kCommitted) << ledger.name;
    EXPECT_GE(inside.moved_groups(), 2) << ledger.name << ": the rows did not move inside the database";
    EXPECT_EQ(row_by_row.moved_groups(), 0) << ledger.name;
    const std::vector<std::string> history = HistorySnapshot(**moved_connection);
    EXPECT_EQ(history.size(), static_cast<std::size_t>(rows - (rows + 3) / 4)) << ledger.name;
    EXPECT_EQ(history, HistorySnapshot(**row_connection)) << ledger.name;
    EXPECT_EQ(Scalar(**moved_connection, "SELECT count(*) FROM DYS002"), (rows + 3) / 4) << ledger.name;
  }
}

// A group the database refuses goes row by row from there on and the run
// still commits what the row path would; a move that fails in a way the
// transaction cannot go on after fails the save, and the run rolls back.
TEST_P(MovesInsideDatabaseTest, ARefusedGroupGoesRowByRowAndAFailedMoveFailsTheRun) {
  const Ledger ledger{"declared types", true};
  const int rows = 2 * static_cast<int>(PairMove::kRowsPerMove);
  std::unique_ptr<TestDatabase> row_db = Make(ledger, rows);
  ASSERT_TRUE(row_db);
  auto row_connection = row_db->Connect();
  ASSERT_TRUE(row_connection.ok());
  CountingConnection row_by_row(**row_connection, true);
  ASSERT_EQ(testing::PressOnce(row_by_row, "01").outcome, ArchiveOutcome::kCommitted);
  const std::vector<std::string> expected = HistorySnapshot(**row_connection);

  struct Case {
    const char* name;
    int move;
    bool as_error;
  } cases[] = {
      {"the first group refused", 1, false},
      {"the second group refused", 2, false},
      {"the first move failed", 1, true},
      {"the second move failed", 2, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TestDatabase> db = Make(ledger, rows);
    ASSERT_TRUE(db) << c.name;
    auto connection = db->Connect();
    ASSERT_TRUE(connection.ok()) << c.name;
    CountingConnection inside(**connection, false);
    inside.FailMove(c.move, c.as_error);
    const testing::RunResult run = testing::PressOnce(inside, "01");
    if (c.as_error) {
      EXPECT_EQ(run.outcome, ArchiveOutcome::kRolledBack) << c.name;
      EXPECT_EQ(Scalar(**connection, "SELECT count(*) FROM DYS002"), rows) << c.name;
      EXPECT_EQ(Scalar(**connection, "SELECT count(*) FROM DYS002ls"), 0) << c.name;
    } else {
      EXPECT_EQ(run.outcome, ArchiveOutcome::kCommitted) << c.name;
      EXPECT_EQ(inside.moved_groups(), c.move - 1) << c.name << ": the groups after a refused one go row by row";
      EXPECT_EQ(HistorySnapshot(**connection), expected) << c.name;
    }
  }
}

// Regression: a move group that failed in a way that ended the transaction
// (SQLite's full disk) was told only as "the database ended the transaction
// on its own", never by its cause. A group's failure is named as the row
// path names it: the cause, the table and a row; and a group the database
// refuses goes the row path and fails there with the row path's very words.
TEST_P(MovesInsideDatabaseTest, AFailedGroupIsNamedAsTheRowPathNamesIt) {
  const Ledger ledger{"declared types", true};
  const int rows = static_cast<int>(PairMove::kRowsPerMove);
  struct Case {
    const char* name;
    // SQLite's disk fills after this much journal, in the middle of the
    // first group: a server's disk cannot be filled for one session.
    std::optional<std::int64_t> journal_room;
    std::string before;  // run on the run's connection first
    std::string cause;
  } cases[] = {
      {"a full disk", 64 * 1024, "", "database or disk is full"},
      // A copy of a row that the history holds already: archived before, by another tool.
      {"a key the history holds", std::nullopt,
       "INSERT INTO DYS002ls (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc) SELECT CGSH, CKMDM, CKJN, CMXKM, cmxkmmc FROM DYS002 "
       "WHERE CKMDM = 'A7';",
       engine() == Engine::kSqlite ? "UNIQUE constraint failed" : "duplicate key"},
  };
  for (const Case& c : cases) {
    if (c.journal_room && engine() != Engine::kSqlite) continue;
    std::vector<std::string> told[2];  // moved inside the database, row by row
    for (const bool row_path : {false, true}) {
      std::unique_ptr<TestDatabase> db = Make(ledger, rows);
      ASSERT_TRUE(db) << c.name;
      std::optional<testing::SqliteFullDisk> disk;
      if (c.journal_room) disk.emplace(*c.journal_room);
      auto connection = db->Connect();
      ASSERT_TRUE(connection.ok()) << c.name;
      if (!c.before.empty()) Exec(**connection, c.before);
      const std::int64_t history_before = Scalar(**connection, "SELECT count(*) FROM DYS002ls");
      CountingConnection run(**connection, row_path);
      const testing::RunResult result = testing::PressOnce(run, "01");
      if (disk) {
        EXPECT_TRUE(disk->filled()) << c.name;
      }

      EXPECT_EQ(result.outcome, ArchiveOutcome::kRolledBack) << c.name;
      EXPECT_EQ(Scalar(**connection, "SELECT count(*) FROM DYS002"), rows) << c.name;
      EXPECT_EQ(Scalar(**connection, "SELECT count(*) FROM DYS002ls"), history_before) << c.name;
      told[row_path] = result.diagnostics;
    }
    for (const bool row_path : {false, true}) {
      const std::string path = row_path ? "row by row" : "moved inside the database";
      ASSERT_FALSE(told[row_path].empty()) << c.name << ", " << path;
      const std::string& first = told[row_path].front();
      EXPECT_NE(first.find(c.cause), std::string::npos) << c.name << ", " << path << ": " << first;
      EXPECT_NE(first.find("DYS002"), std::string::npos) << c.name << ", " << path << ": " << first;
      EXPECT_NE(first.find("the row with key"), std::string::npos) << c.name << ", " << path << ": " << first;
    }
    if (!c.journal_room) {
      EXPECT_EQ(told[0].front(), told[1].front()) << c.name << ": not the row path's words";
    }
  }
}

// Regression: where the tables have no key of their own and two live rows
// share the definition's key, the move inside the database took both rows by
// their addresses and the run committed, while the row path failed it: on
// either path the run now fails before it writes anything, naming the key.
TEST_P(MovesInsideDatabaseTest, AKeyTwoLiveRowsShareFailsTheRunOnEitherPathWithNothingChanged) {
  const Ledger ledger{"declared types", true};
  const int rows = 12;  // 'A1' moves (its year is 2025), and so do most others
  for (const bool row_path : {false, true}) {
    const std::string name = row_path ? "row by row" : "inside the database";
    std::unique_ptr<TestDatabase> db = Make(ledger, rows, false);
    ASSERT_TRUE(db) << name;
    auto connection = db->Connect();
    ASSERT_TRUE(connection.ok()) << name;
    Exec(**connection, "INSERT INTO DYS002 SELECT * FROM DYS002 WHERE CKMDM = 'A1';");
    CountingConnection counted(**connection, row_path);

    const testing::RunResult run = testing::PressOnce(counted, "01");

    EXPECT_EQ(run.outcome, ArchiveOutcome::kRolledBack) << name;
    EXPECT_EQ(counted.moved_groups(), 0) << name;
    ASSERT_EQ(run.diagnostics.size(), 1u) << name << ": " << ::testing::PrintToString(run.diagnostics);
    EXPECT_THAT(run.diagnostics[0], ::testing::AllOf(::testing::HasSubstr("DYS002"), ::testing::HasSubstr("CKMDM='A1'"),
                                                     ::testing::HasSubstr("the key does not identify one row")))
        << name;
    EXPECT_EQ(Scalar(**connection, "SELECT count(*) FROM DYS002"), rows + 1) << name;
    EXPECT_EQ(Scalar(**connection, "SELECT count(*) FROM DYS002ls"), 0) << name;
  }
}

// The whole archive run once with the balance rows moved by statements in
// the database, where its pair allows, and once with the mover withheld, so
// that every row takes the row path, must leave every table alike, value for
// value, stored type for stored type and row for row in the order of the
// ids, and tell the same counts and outcome.
TEST_P(MovesInsideDatabaseTest, TheWholeArchiveIsTheSameWithTheBalancesMovedInTheDatabaseAsRowByRow) {
  const bool sqlite = engine() == Engine::kSqlite;
  struct Case {
    const char* name;
    bool typed, keyed;
    std::string before;  // run on the database first
    bool in_database;    // whether the balances may move in the database
  } cases[] = {
      {"declared types, a unique key", true, true, "", true},
      {"no declared types, no unique key", false, false, "", true},
      // Found by the row set's filter, trailing blanks aside; the other company's stay.
      {"company codes with trailing blanks", true, true,
       "INSERT INTO DYS002 (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc, NQCYE1) VALUES ('01 ', 'B1', '2025', 'M2', 'x', 1.5), "
       "('01 ', 'B2', '2026', 'M2', 'x', 2), ('02', 'B1', '2025', 'M2', 'x', 3), ('0', 'B1', '2025', 'M2', 'x', 4);",
       true},
      {"a history that holds rows already", true, true,
       "INSERT INTO DYS002ls (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc, NQCYE1) VALUES ('01', 'H1', '2023', '', 'y', 7);",
       true},
      {"the current year stored as an integer", false, true, "UPDATE dzz001 SET cdqkjn = 2026;", true},
      {"no current year", true, true, "UPDATE dzz001 SET cdqkjn = NULL;", false},
  };
  const int rows = 40;
  for (const Case& c : cases) {
    if (!sqlite && !c.typed) continue;  // every PostgreSQL column has a type
    std::map<std::string, std::vector<std::string>> tables[2];
    testing::RunTally tallies[2];
    testing::RunResult runs[2];
    for (const bool row_path : {false, true}) {
      const std::string path = std::string(c.name) + (row_path ? ", row by row" : ", in the database");
      std::unique_ptr<TestDatabase> db = Make({c.name, c.typed}, rows, c.keyed, false);
      ASSERT_TRUE(db) << path;
      auto connection = db->Connect();
      ASSERT_TRUE(connection.ok()) << path;
      if (!c.before.empty()) Exec(**connection, c.before);
      testing::FaultyConnection watched(**connection);
      if (row_path) watched.WithholdMover();
      std::vector<std::string> statements;
      watched.set_before_operation([&statements](int, const std::string& sql) {
        std::string lower = sql;
        for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        statements.push_back(std::move(lower));
      });
      {
        testing::OpenWindow window(watched, "01");
        window.host().ObserveRuns(&tallies[row_path]);
        runs[row_path] = window.Press();
      }
      const auto count = [&statements](const std::function<bool(const std::string&)>& which) {
        return std::count_if(statements.begin(), statements.end(), which);
      };
      const auto set_move = [](const std::string& sql) { return sql.find("ys007_set_") != std::string::npos; };
      const auto moved = count([&](const std::string& sql) { return set_move(sql) && sql.find("dys002ls") != std::string::npos; });
      const auto undone = count([](const std::string& sql) { return sql.find("rollback to savepoint ys007_set") != std::string::npos; });
      const auto otherwise = count([&](const std::string& sql) {
        return !set_move(sql) && sql.find("insert into dys002ls") != std::string::npos;
      });
      if (row_path || !c.in_database) {
        EXPECT_EQ(moved, 0) << path;
      } else {
        // Taken and kept: no undo, and no row of the pair written otherwise.
        EXPECT_GE(moved, 1) << path << ": the balances did not move in the database";
        EXPECT_EQ(undone, 0) << path;
        EXPECT_EQ(otherwise, 0) << path;
      }
      EXPECT_EQ(runs[row_path].outcome, ArchiveOutcome::kCommitted) << path;
      tables[row_path] = WholeDatabase(**connection, engine());
    }
    EXPECT_EQ(runs[0].outcome, runs[1].outcome) << c.name;
    EXPECT_EQ(runs[0].messages, runs[1].messages) << c.name;
    EXPECT_EQ(runs[0].diagnostics, runs[1].diagnostics) << c.name;
    EXPECT_EQ(tallies[0].told, tallies[1].told) << c.name;
    EXPECT_EQ(tallies[0].read, tallies[1].read) << c.name;
    EXPECT_EQ(tallies[0].deleted, tallies[1].deleted) << c.name;
    EXPECT_EQ(tallies[0].inserted, tallies[1].inserted) << c.name;
    ASSERT_EQ(tables[0].size(), tables[1].size()) << c.name;
    for (const auto& [table, stored] : tables[1]) {
      const std::vector<std::string>& moved = tables[0][table];
      EXPECT_EQ(moved.size(), stored.size()) << c.name << ": " << table;
      const auto differ = std::mismatch(moved.begin(), moved.end(), stored.begin(), stored.end());
      if (differ.first != moved.end() && differ.second != stored.end()) {
        ADD_FAILURE() << c.name << ": " << table << " differs first at row " << (differ.first - moved.begin())
                      << "\n  in the database: " << *differ.first << "\n  row by row:      " << *differ.second;
      }
    }
    // The row path archived balances, where the run has a current year.
    EXPECT_EQ(tables[1]["DYS002ls"].empty() && tables[1]["dys002ls"].empty(), !c.in_database) << c.name;
  }
}

}  // namespace
}  // namespace ys007
