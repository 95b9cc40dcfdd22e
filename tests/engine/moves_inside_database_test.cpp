// The balance rows archived two ways on each engine, moved inside the
// database by their addresses and sent row by row through a connection that
// hides the addresses, must leave history tables that hold the same values
// of the same stored types, row by row in the order the history generated
// its ids.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/data/pair_move.h"
#include "tests/support/archive_press.h"
#include "tests/support/sql.h"
#include "tests/support/test_database.h"

namespace ys007 {
namespace {

using testing::Engine;
using testing::Exec;
using testing::Scalar;
using testing::TestDatabase;

// A real connection passed through, which counts the groups the database
// moved, or, with `row_path`, hides every row's address, so that every row
// takes the row path.
class CountingConnection final : public Connection {
 public:
  CountingConnection(Connection& real, bool row_path) : real_(real), row_path_(row_path) {}
  Result<Statement*> Prepare(std::string_view sql) override { return real_.Prepare(sql); }
  Status Begin() override { return real_.Begin(); }
  Status Commit() override { return real_.Commit(); }
  Status Rollback() override { return real_.Rollback(); }
  bool InTransaction() const override { return real_.InTransaction(); }
  Status ExecuteScript(std::string_view sql) override { return real_.ExecuteScript(sql); }
  std::string Describe() const override { return real_.Describe(); }
  bool ComparesAsDeclared() const override { return real_.ComparesAsDeclared(); }
  Result<std::optional<std::string>> RowAddress(std::string_view table) override {
    if (row_path_) return std::optional<std::string>{};
    return real_.RowAddress(table);
  }
  Result<std::vector<std::pair<std::string, std::string>>> DeclaredTypes(std::string_view table) override {
    return real_.DeclaredTypes(table);
  }
  // The `n`th move (from 1) is refused as a database refuses a group, or,
  // with `as_error`, fails as a lost connection fails it.
  void FailMove(int n, bool as_error) {
    fail_move_ = n;
    fail_as_error_ = as_error;
  }
  Result<bool> MoveRows(const RowMove& move, std::span<const StoredValue> addresses) override {
    if (++moves_ == fail_move_) {
      if (fail_as_error_) return Status::DatabaseError("connection lost");
      return false;
    }
    Result<bool> moved = real_.MoveRows(move, addresses);
    if (moved.ok() && *moved) ++moved_groups_;
    return moved;
  }
  int moved_groups() const { return moved_groups_; }

 private:
  Connection& real_;
  bool row_path_;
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

// The live table, and a history with an id it generates first and the same
// columns in reverse order; both unique by their key unless `keyed` is false.
std::string BalanceTables(Engine engine, bool typed, bool keyed = true) {
  std::vector<std::string> live = BalanceColumns(engine, typed);
  std::vector<std::string> history(live.rbegin(), live.rend());
  history.insert(history.begin(), engine == Engine::kSqlite ? "hid INTEGER PRIMARY KEY" : "hid SERIAL PRIMARY KEY");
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
std::vector<std::string> HistorySnapshot(Connection& db) {
  Result<Statement*> all = db.Prepare("SELECT * FROM DYS002ls ORDER BY hid");
  EXPECT_TRUE(all.ok()) << all.status().message();
  std::vector<std::string> rows;
  if (!all.ok()) return rows;
  Status read = (*all)->Query({}, [&rows](SharedRow row) {
    std::string line;
    for (std::size_t c = 0; c < row->size(); ++c) {
      const StoredValue v = row->at(c);
      line += "|" + std::to_string(static_cast<int>(v.kind())) + ":";
      switch (v.kind()) {
        case StoredValue::Kind::kInteger: line += std::to_string(v.integer()); break;
        case StoredValue::Kind::kReal: line += std::to_string(v.real()); break;
        case StoredValue::Kind::kText:
        case StoredValue::Kind::kBlob: line += std::string(v.bytes()); break;
        default: break;
      }
    }
    rows.push_back(std::move(line));
  });
  EXPECT_TRUE(read.ok()) << read.message();
  return rows;
}

class MovesInsideDatabaseTest : public ::testing::TestWithParam<Engine> {
 protected:
  Engine engine() const { return GetParam(); }

  // A database with the schema, the ledger row for company 01 and the balance tables of `ledger`.
  std::unique_ptr<TestDatabase> Make(const Ledger& ledger, int rows, bool keyed = true) {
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
    Exec(**opened, BalanceTables(engine(), ledger.typed, keyed));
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

}  // namespace
}  // namespace ys007
