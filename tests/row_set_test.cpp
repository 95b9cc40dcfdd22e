/*
 * Exercises RowSet against real SQLite files: a definition from the catalogue says what to read
 * into the primary buffer, rows are copied or moved between the primary, filter and delete
 * buffers, and Update writes the pending inserts and deletes. Fresh builds a seeded database,
 * Bound ties a row set to its transaction, and Committed looks at the result over a second
 * connection, so a test has to commit before it looks there. The wrapper between the transaction
 * and SQLite counts operations, which shows when a read or save reached the database, and can make
 * one fail.
 */
#include "platform/row_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/runtime_error.h"
#include "platform/sqlite/sqlite_connection.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/temp_dir.h"

namespace ys007 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Two live tables, each with its history table. Fresh creates just these four, so DYS007ls is
// absent, which the test of failed reads depends on.
constexpr const char* kTables[] = {"d_ys007_dys013", "d_ys007_dys013ls", "d_ys007_dys008", "d_ys007_dys008ls"};

// A few invoices of two companies, of which only F1 and F2 are settled ones
// of company 01, and receipts against them; each history table holds one
// row archived earlier.
constexpr const char* kSeed =
    "INSERT INTO DYS013 (CFPH, CGSH, LHXBS, NHJJE, DFPRQ, CKHMC, CKHDM2, NSL) VALUES"
    " ('F1', '01', 1, 100.50, '2023-05-06 07:08:09', 'Alpha', 'K2', 3),"
    " ('F2', '01', 1, NULL, NULL, NULL, NULL, NULL),"
    " ('F3', '01', 0, 1, NULL, 'not settled', NULL, NULL),"
    " ('F4', '02', 1, 2, NULL, 'other company', NULL, NULL),"
    " ('F5', '01', NULL, 3, NULL, 'flag null', NULL, NULL);"
    "INSERT INTO DYS013LS (CFPH, CGSH, CKHMC) VALUES ('H0', '09', 'archived earlier');"
    "INSERT INTO DYS008 (id, CGSH, CFPH, NJE) VALUES (7, '01', 'F1', 10), (8, '01', 'F1', 20), (9, '01', 'F2', 30),"
    " (10, '02', 'F1', 40);"
    "INSERT INTO DYS008ls (id, CGSH, CFPH, NJE) VALUES (100, '01', 'F0', 5);";

// The table of a definition, as a schema would declare it: its key as primary
// key, an identity key as SQLite's auto-numbered INTEGER PRIMARY KEY.
std::string CreateTable(const RowSetDefinition& d) {
  std::string sql = "CREATE TABLE " + d.table + " (";
  std::string keys;
  bool has_identity = false;
  for (std::size_t i = 0; i < d.columns.size(); ++i) {
    const ColumnDefinition& c = d.columns[i];
    sql += (i == 0 ? "" : ", ") + c.column_name + " ";
    // SQLite numbers a column by itself when it is declared INTEGER PRIMARY KEY. That already
    // makes it the table's primary key, and a table can have only one, so the separate clause at
    // the end is left out for such a table.
    if (c.identity) {
      sql += "INTEGER PRIMARY KEY";
      has_identity = true;
      continue;
    }
    // The type names decide how SQLite stores a value: DECIMAL gives numeric affinity, so 100.50
    // is kept as the real 100.5, while VARCHAR keeps text as text.
    switch (c.type.kind()) {
      case ColumnType::Kind::kChar: sql += "VARCHAR(" + std::to_string(c.type.length()) + ")"; break;
      case ColumnType::Kind::kDecimal: sql += "DECIMAL(18," + std::to_string(c.type.scale()) + ")"; break;
      case ColumnType::Kind::kDateTime: sql += "DATETIME"; break;
      case ColumnType::Kind::kInteger: sql += "INTEGER"; break;
      case ColumnType::Kind::kFloat: sql += "FLOAT"; break;
    }
    if (c.key) keys += (keys.empty() ? "" : ", ") + c.column_name;
  }
  // SQLite accepts NULL in the columns of such a key unless they are declared NOT NULL, so the H9
  // row with its null CGSH can be inserted later.
  if (!has_identity && !keys.empty()) sql += ", PRIMARY KEY (" + keys + ")";
  return sql + ");";
}

// A Database opens its file twice, so one connection can lock out the other. With the short busy
// timeout that shows up as a failed statement after 200 ms instead of a long wait.
std::unique_ptr<SqliteConnection> OpenOrDie(const std::filesystem::path& file) {
  auto opened = SqliteConnection::Open(file.string(), {.busy_timeout_ms = 200, .create_if_missing = true});
  if (!opened.ok()) {
    ADD_FAILURE() << "cannot open " << file << ": " << opened.status().message();
    std::abort();  // nothing can run without the database
  }
  return std::move(opened).value();
}

// One database file, the transaction the row sets use (through a wrapper
// that counts and can fail statements), and a second connection that sees
// only what was committed.
struct Database {
  explicit Database(const std::filesystem::path& file)
      : db(OpenOrDie(file)), faulty(*db), tx(faulty), other(OpenOrDie(file)) {}

  // The rows `sql` returns on the second connection, each as "v1|v2|...".
  std::vector<std::string> Committed(const std::string& sql) const {
    std::vector<std::string> rows;
    auto statement = other->Prepare(sql);
    // Bad SQL marks the test as failed and yields no rows; the caller goes on.
    if (!statement.ok()) {
      ADD_FAILURE() << statement.status().message();
      return rows;
    }
    const Status read = (*statement)->Query({}, [&rows](SharedRow row) {
      std::ostringstream line;
      for (std::size_t c = 0; c < row->size(); ++c) {
        const StoredValue v = row->at(c);
        if (c > 0) line << '|';
        // Null is written as a word so that it differs from an empty text. A real uses the
        // stream's default format, so 100.50 reads as 100.5 in the expected rows.
        switch (v.kind()) {
          case StoredValue::Kind::kNull: line << "null"; break;
          case StoredValue::Kind::kInteger: line << v.integer(); break;
          case StoredValue::Kind::kReal: line << v.real(); break;
          case StoredValue::Kind::kText:
          case StoredValue::Kind::kBlob: line << v.bytes(); break;
        }
      }
      rows.push_back(line.str());
    });
    EXPECT_TRUE(read.ok()) << read.message();
    return rows;
  }

  // Runs `sql` inside the row sets' transaction, as another statement of the run.
  void RunInTransaction(const std::string& sql) {
    auto statement = tx.Prepare(sql);
    ASSERT_TRUE(statement.ok()) << statement.status().message();
    auto ran = tx.Execute(**statement, {});
    ASSERT_TRUE(ran.ok()) << ran.status().message();
  }

  // The order of these members matters: they are built from top to bottom, faulty from *db and tx
  // from faulty, so db has to come first. They are destroyed in reverse, which ends the
  // transaction object before its connection goes.
  std::unique_ptr<SqliteConnection> db;
  testing::FaultyConnection faulty;
  Transaction tx;
  std::unique_ptr<SqliteConnection> other;
};

// The values of `column` over the primary buffer, sorted: the order of a read is the database's.
std::vector<std::string> Items(RowSet& rows, const char* column) {
  std::vector<std::string> out;
  // Rows are numbered from 1 up to and including RowCount. RowCount also fetches the rows of a
  // retrieve that has not been read yet, so calling this can itself reach the database and throw.
  for (std::int64_t r = 1; r <= rows.RowCount(); ++r) out.push_back(rows.GetItem(r, column).DebugString());
  // The sort is by text, so an id 10 would come before 9.
  std::sort(out.begin(), out.end());
  return out;
}

// Holds the catalogue and the temporary directory for one test. Databases and row sets are locals
// of the test body, so they are gone before the directory is removed.
class RowSetTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so Definition can use the catalogue
  // without checking it again.
  void SetUp() override { ASSERT_TRUE(catalogue_.ok()) << catalogue_.status().message(); }

  const RowSetDefinition& Definition(const char* name) const {
    const RowSetDefinition* d = catalogue_->Find(name);
    if (d == nullptr) {
      ADD_FAILURE() << "no definition " << name;
      std::abort();  // every caller needs the definition
    }
    return *d;
  }

  // A fresh database file with the four tables and the seed rows.
  std::unique_ptr<Database> Fresh(const std::string& name) const {
    // The name becomes the file name. A test that loops over cases passes a different one each
    // time, so that every case starts from the seed rows and not from what the case before it
    // left.
    auto d = std::make_unique<Database>(dir_.File(name + ".db"));
    std::string script;
    // The tables come first in the script because the seed's INSERT statements need them.
    for (const char* t : kTables) script += CreateTable(Definition(t));
    const Status created = d->db->ExecuteScript(script + kSeed);
    EXPECT_TRUE(created.ok()) << created.message();
    return d;
  }

  // A row set bound to the database's transaction.
  std::unique_ptr<RowSet> Bound(const char* definition, Database& d) const {
    // Retrieve and Update of this row set work through d.tx, so the row set must not be used once
    // the Database is gone.
    auto rows = std::make_unique<RowSet>(Definition(definition));
    rows->SetTransObject(d.tx);
    return rows;
  }

  Result<Catalogue> catalogue_ = Catalogue::LoadBuiltIn();
  TempDir dir_;
};

// The argument list for d_ys007_dys013, whose filter takes one value. With the seed rows it
// selects two invoices, F1 and F2.
const Value kCompany01[] = {Value::Text("01")};

TEST_F(RowSetTest, RetrieveReadsTheRowsOfTheFilterWithItsArguments) {
  auto d = Fresh("test");
  struct Case {
    const char* definition;
    std::vector<Value> arguments;
    const char* column;
    std::vector<std::string> expected;
  };
  // Company 01 gets F1 and F2 only, because F3 has the flag 0, F5 has no flag and F4 belongs to
  // company 02. A null argument finds no receipt, since comparing with NULL is not true in SQL.
  // The history definition takes no argument.
  const Case cases[] = {
      {"d_ys007_dys013", {Value::Text("01")}, "cfph", {"F1", "F2"}},  // settled ones of the company only
      {"d_ys007_dys013", {Value::Text("02")}, "cfph", {"F4"}},
      {"d_ys007_dys013", {Value::Text("99")}, "cfph", {}},
      {"d_ys007_dys008", {Value::Text("01"), Value::Text("F1")}, "id", {"7", "8"}},
      {"d_ys007_dys008", {Value::Text("01"), Value::Text("F2")}, "id", {"9"}},
      {"d_ys007_dys008", {Value::Text("01"), Value::Null(ValueKind::kText)}, "id", {}},
      {"d_ys007_dys013ls", {}, "cfph", {"H0"}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.definition) + " with " + std::to_string(c.arguments.size()) + " arguments";
    auto rows = Bound(c.definition, *d);
    const Status retrieved = rows->Retrieve(c.arguments);
    ASSERT_TRUE(retrieved.ok()) << name << ": " << retrieved.message();
    EXPECT_EQ(rows->RowCount(), static_cast<std::int64_t>(c.expected.size())) << name;
    EXPECT_EQ(Items(*rows, c.column), c.expected) << name;
  }
}

TEST_F(RowSetTest, ItemsComeBackTypedAndNullStaysNull) {
  auto d = Fresh("test");
  auto live = Bound("d_ys007_dys013", *d);
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());
  ASSERT_EQ(live->RowCount(), 2);
  // The two rows can come in either order, so F1 is looked up first. The row numbers 1 and 2 add
  // up to 3, so the other row is 3 - f1: 2 when F1 is row 1, and 1 when it is row 2.
  const std::int64_t f1 = live->GetItemString(1, "cfph").text() == "F1" ? 1 : 2;
  const std::int64_t f2 = 3 - f1;

  EXPECT_EQ(live->GetItemString(f1, "ckhmc").text(), "Alpha");
  // SQLite holds this amount as the real 100.5, and it still has to compare equal to the decimal
  // parsed from 100.50.
  EXPECT_EQ(live->GetItemDecimal(f1, "nhjje").decimal(), *Decimal::Parse("100.50"));
  EXPECT_EQ(live->GetItemDecimal(f1, "nsl").decimal(), *Decimal::FromInteger(3)) << "an integer column read as decimal";
  EXPECT_EQ(live->GetItemDateTime(f1, "dfprq").date_time(), *DateTime::Parse("2023-05-06 07:08:09"));

  struct Null {
    const char* column;
    Value value;
    ValueKind kind;
  };
  // A null carries the kind of the getter that read it. NSL is an integer column, yet its null
  // read through GetItemDecimal is a decimal null.
  const Null nulls[] = {
      {"ckhmc", live->GetItemString(f2, "ckhmc"), ValueKind::kText},
      {"nhjje", live->GetItemDecimal(f2, "nhjje"), ValueKind::kDecimal},
      {"nsl", live->GetItemDecimal(f2, "nsl"), ValueKind::kDecimal},
      {"dfprq", live->GetItemDateTime(f2, "dfprq"), ValueKind::kDateTime},
  };
  for (const Null& n : nulls) {
    EXPECT_TRUE(n.value.is_null()) << n.column;
    EXPECT_EQ(n.value.kind(), n.kind) << n.column;
  }
}

TEST_F(RowSetTest, ItemsOutsideTheBufferOrOfTheWrongTypeAreRuntimeErrors) {
  auto d = Fresh("test");
  auto live = Bound("d_ys007_dys013", *d);
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());
  // The cases depend on this count: row 3 is the first one past the end, and row 1 exists, so the
  // column cases can fail only because of their column.
  ASSERT_EQ(live->RowCount(), 2);
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get the
    // row set as their argument.
    void (*read)(RowSet&);
  };
  const Case cases[] = {
      {"row 0", [](RowSet& r) { (void)r.GetItemString(0, "cfph"); }},
      {"row -1", [](RowSet& r) { (void)r.GetItemDecimal(-1, "nhjje"); }},
      {"row past the last", [](RowSet& r) { (void)r.GetItemString(3, "cfph"); }},
      {"unknown column", [](RowSet& r) { (void)r.GetItemString(1, "nosuch"); }},
      {"string of a decimal column", [](RowSet& r) { (void)r.GetItemString(1, "nhjje"); }},
      {"decimal of a datetime column", [](RowSet& r) { (void)r.GetItemDecimal(1, "dfprq"); }},
      {"datetime of a char column", [](RowSet& r) { (void)r.GetItemDateTime(1, "cfph"); }},
  };
  for (const Case& c : cases) EXPECT_THROW(c.read(*live), RuntimeError) << c.name;

  // This row set has no transaction either, so the error has to come from the row set itself and
  // not from a database call.
  RowSet empty(Definition("d_ys007_dys013"));
  EXPECT_THROW((void)empty.GetItemString(1, "cfph"), RuntimeError) << "a row set never retrieved has no row 1";
}

TEST_F(RowSetTest, CopiesSavedFromTheFilterBufferOfAnUnreadRowSetAreNotCountedTwice) {
  // Regression: such copies came back with the table's rows into the primary
  // buffer while staying in the filter buffer.
  auto d = Fresh("test");
  auto live = Bound("d_ys007_dys013", *d);
  auto history = Bound("d_ys007_dys013ls", *d);
  ASSERT_TRUE(history->Retrieve({}).ok());
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());
  // History has been retrieved, but nothing has asked for its rows yet, so the copies enter the
  // filter buffer before the table's own rows are fetched.
  ASSERT_TRUE(live->RowsCopy(1, 2, Buffer::kPrimary, *history, 1, Buffer::kFilter).ok());
  // Update inserts new rows waiting in the filter buffer as well as those in the primary buffer.
  EXPECT_EQ(history->Update(), 1);
  // This is the first fetch of the history rows. The table now holds H0, F1 and F2, but F1 and F2
  // are already in the filter buffer, so only H0 may enter the primary buffer: 1 and 2 make the
  // table's 3 rows.
  EXPECT_EQ(Items(*history, "cfph"), (std::vector<std::string>{"H0"}));
  EXPECT_EQ(history->BufferCount(Buffer::kFilter), 2);
  ASSERT_TRUE(d->tx.Commit().ok());
  EXPECT_THAT(d->Committed("SELECT CFPH FROM DYS013LS ORDER BY CFPH"), ElementsAre("F1", "F2", "H0"));
}

TEST_F(RowSetTest, ArchivingCopiesIntoHistoryAndDeletesTheLiveRows) {
  struct Case {
    const char* name;
    bool count_history_before_save;  // else the history table is never read before the save
  };
  const Case cases[] = {{"history never read", false}, {"history counted before the save", true}};
  for (const Case& c : cases) {
    auto d = Fresh(c.count_history_before_save ? "counted" : "unread");
    auto live = Bound("d_ys007_dys013", *d);
    auto history = Bound("d_ys007_dys013ls", *d);
    ASSERT_TRUE(history->Retrieve({}).ok()) << c.name;
    ASSERT_TRUE(live->Retrieve(kCompany01).ok()) << c.name;
    ASSERT_EQ(live->RowCount(), 2) << c.name;
    if (c.count_history_before_save) {
      // Asking for the count fetches the history rows, here H0 alone, so in this case the save
      // starts from a buffer that has been read.
      EXPECT_EQ(history->RowCount(), 1) << c.name;
    }

    // The copy has to come before the move: the move empties the primary buffer, and afterwards
    // RowCount would be 0 and there would be nothing to copy.
    ASSERT_TRUE(live->RowsCopy(1, live->RowCount(), Buffer::kPrimary, *history, 1, Buffer::kPrimary).ok()) << c.name;
    // Moving rows into the row set's own delete buffer only marks them for deletion. The table
    // keeps them until Update runs.
    ASSERT_TRUE(live->RowsMove(1, live->RowCount(), Buffer::kPrimary, *live, 1, Buffer::kDelete).ok()) << c.name;
    EXPECT_EQ(live->RowCount(), 0) << c.name;
    EXPECT_EQ(live->BufferCount(Buffer::kDelete), 2) << c.name;
    // The 1 means success and is not a number of rows: two rows are deleted here.
    EXPECT_EQ(live->Update(), 1) << c.name;
    EXPECT_EQ(history->Update(), 1) << c.name;
    // Saving new rows does not need the old ones: an unread history table is still unread after
    // the save. The single query in the other case is the one made by the earlier RowCount.
    EXPECT_EQ(d->faulty.QueriesMentioning(" FROM DYS013LS"), c.count_history_before_save ? 1 : 0) << c.name;
    ASSERT_TRUE(d->tx.Commit().ok()) << c.name;

    EXPECT_THAT(d->Committed("SELECT CFPH FROM DYS013 ORDER BY CFPH"), ElementsAre("F3", "F4", "F5")) << c.name;
    // Values go over as read (100.50 stays a real); ckhdm2 is left to the table's default.
    EXPECT_THAT(d->Committed("SELECT CFPH, CGSH, NHJJE, typeof(NHJJE), DFPRQ, CKHMC, CKHDM2, NSL FROM DYS013LS "
                             "ORDER BY CFPH"),
                ElementsAre("F1|01|100.5|real|2023-05-06 07:08:09|Alpha|null|3",
                            "F2|01|null|null|null|null|null|null", "H0|09|null|null|null|archived earlier|null|null"))
        << c.name;

    // Success cleared the pending changes: a second save runs no statement.
    const int operations = d->faulty.operations();
    EXPECT_EQ(live->Update(), 1) << c.name;
    EXPECT_EQ(history->Update(), 1) << c.name;
    EXPECT_EQ(d->faulty.operations(), operations) << c.name;

    // The saved copies are table rows now, counted once.
    EXPECT_EQ(history->RowCount(), 3) << c.name;
    EXPECT_EQ(Items(*history, "cfph"), (std::vector<std::string>{"F1", "F2", "H0"})) << c.name;
    // One query in both cases. The unread history is fetched for the first time by the RowCount
    // just above, and the table then already contains the copies. The history counted earlier
    // keeps its H0 and adds the two saved copies without reading again.
    EXPECT_EQ(d->faulty.QueriesMentioning(" FROM DYS013LS"), 1) << c.name;
  }
}

TEST_F(RowSetTest, IdentityKeyedRowsAreDeletedByIdAndGetANewIdInHistory) {
  auto d = Fresh("test");
  auto live = Bound("d_ys007_dys008", *d);
  auto history = Bound("d_ys007_dys008ls", *d);
  ASSERT_TRUE(history->Retrieve({}).ok());
  const Value f1[] = {Value::Text("01"), Value::Text("F1")};
  ASSERT_TRUE(live->Retrieve(f1).ok());
  ASSERT_EQ(live->RowCount(), 2);
  ASSERT_TRUE(live->RowsCopy(1, 2, Buffer::kPrimary, *history, 1, Buffer::kPrimary).ok());
  ASSERT_TRUE(live->RowsMove(1, 2, Buffer::kPrimary, *live, 1, Buffer::kDelete).ok());
  EXPECT_EQ(live->Update(), 1);
  EXPECT_EQ(history->Update(), 1);
  ASSERT_TRUE(d->tx.Commit().ok());

  // Company 02's receipt for the same invoice number stays: the key is id alone.
  EXPECT_THAT(d->Committed("SELECT id FROM DYS008 ORDER BY id"), ElementsAre("9", "10"));
  // The copies do not bring their ids 7 and 8 along. SQLite gives a new row the largest id plus
  // one, so after 100 come 101 and 102.
  EXPECT_THAT(d->Committed("SELECT id FROM DYS008ls ORDER BY id"), ElementsAre("100", "101", "102"));
  // The ids are new, so the amounts show which receipts arrived: 10 and 20 are those of F1, and 5
  // was there before.
  EXPECT_THAT(d->Committed("SELECT NJE FROM DYS008ls ORDER BY NJE"), ElementsAre("5", "10", "20"));
}

TEST_F(RowSetTest, AFailedSaveReturnsMinusOneAndKeepsItsChangesPending) {
  struct Case {
    const char* name;
    const char* arrange;  // run before the save
    const char* repair;   // run after the rollback, so that the retried save can succeed
    const char* message;
  };
  const Case cases[] = {
      {"a trigger refuses the insert",
       "CREATE TRIGGER refuse BEFORE INSERT ON DYS013LS WHEN NEW.CFPH = 'F2' "
       "BEGIN SELECT RAISE(ABORT, 'history refuses F2'); END;",
       "DROP TRIGGER refuse", "history refuses F2"},
      {"the key is already in the history table", "INSERT INTO DYS013LS (CFPH, CGSH) VALUES ('F1', '01')",
       "DELETE FROM DYS013LS WHERE CFPH = 'F1'", "UNIQUE constraint failed"},
  };
  for (const Case& c : cases) {
    auto d = Fresh(c.name);
    // This runs on the connection itself, before the row sets have used the transaction. The later
    // rollback therefore does not undo it, and the repair finds the trigger or row still there.
    ASSERT_TRUE(d->db->ExecuteScript(c.arrange).ok()) << c.name;
    auto live = Bound("d_ys007_dys013", *d);
    auto history = Bound("d_ys007_dys013ls", *d);
    ASSERT_TRUE(history->Retrieve({}).ok()) << c.name;
    ASSERT_TRUE(live->Retrieve(kCompany01).ok()) << c.name;
    ASSERT_TRUE(live->RowsCopy(1, live->RowCount(), Buffer::kPrimary, *history, 1, Buffer::kPrimary).ok()) << c.name;
    (void)d->tx.TakeDiagnostics();

    EXPECT_EQ(history->Update(), -1) << c.name;
    const std::vector<std::string> diagnostics = d->tx.TakeDiagnostics();
    // Taking the diagnostics also empties them, and that was done just before the save, so this
    // single message comes from the failed Update.
    ASSERT_EQ(diagnostics.size(), 1u) << c.name;
    EXPECT_THAT(diagnostics[0], HasSubstr("d_ys007_dys013ls")) << c.name;
    EXPECT_THAT(diagnostics[0], HasSubstr(c.message)) << c.name;

    // The failed save may already have inserted one of the two rows. The rollback removes it
    // again; otherwise the retry, which inserts both copies, would meet it as a duplicate key.
    ASSERT_TRUE(d->tx.Rollback().ok()) << c.name;
    ASSERT_TRUE(d->db->ExecuteScript(c.repair).ok()) << c.name;
    EXPECT_EQ(history->Update(), 1) << c.name << ": the copies are still pending";
    ASSERT_TRUE(d->tx.Commit().ok()) << c.name;
    EXPECT_THAT(d->Committed("SELECT CFPH FROM DYS013LS ORDER BY CFPH"), ElementsAre("F1", "F2", "H0")) << c.name;
  }
}

TEST_F(RowSetTest, ADeleteFindingNoRowFailsTheSave) {
  auto d = Fresh("test");
  auto live = Bound("d_ys007_dys013", *d);
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());
  ASSERT_TRUE(live->RowsMove(1, live->RowCount(), Buffer::kPrimary, *live, 1, Buffer::kDelete).ok());
  // The row set still holds F1 in its delete buffer and does not notice that the row is gone.
  // Using the same transaction lets the save see the deletion without a commit.
  d->RunInTransaction("DELETE FROM DYS013 WHERE CFPH = 'F1'");
  // An ASSERT inside the helper returns only from the helper, so the test has to look for the
  // failure and stop by itself.
  if (HasFatalFailure()) return;
  (void)d->tx.TakeDiagnostics();

  EXPECT_EQ(live->Update(), -1);
  // Both deletions are kept, although only the one for F1 found no row.
  EXPECT_EQ(live->BufferCount(Buffer::kDelete), 2) << "the deletions stay pending";
  const std::vector<std::string> diagnostics = d->tx.TakeDiagnostics();
  ASSERT_EQ(diagnostics.size(), 1u);
  // Each delete has to remove exactly one row. A count of 0 means that someone else changed the
  // table since the read, and the save reports it instead of passing over it.
  EXPECT_THAT(diagnostics[0], HasSubstr("removed 0 rows instead of 1"));
}

TEST_F(RowSetTest, ANullKeyIsMatchedWithIsNull) {
  auto d = Fresh("test");
  ASSERT_TRUE(d->db->ExecuteScript("INSERT INTO DYS013LS (CFPH, CGSH) VALUES ('H9', NULL)").ok());
  auto history = Bound("d_ys007_dys013ls", *d);
  ASSERT_TRUE(history->Retrieve({}).ok());
  ASSERT_EQ(history->RowCount(), 2);
  // H0 and H9 can come in either order, so the row number is looked up.
  const std::int64_t h9 = history->GetItemString(1, "cfph").text() == "H9" ? 1 : 2;
  ASSERT_TRUE(history->RowsMove(h9, h9, Buffer::kPrimary, *history, 1, Buffer::kDelete).ok());
  // A condition of the form CGSH = NULL matches no row, so the delete would remove 0 rows and
  // Update would return -1. It takes IS NULL to find H9.
  EXPECT_EQ(history->Update(), 1);
  ASSERT_TRUE(d->tx.Commit().ok());
  EXPECT_THAT(d->Committed("SELECT CFPH FROM DYS013LS"), ElementsAre("H0"));
}

TEST_F(RowSetTest, RetrieveDropsPendingChangesUnlessToldToKeepDeletions) {
  auto d = Fresh("test");
  {
    auto live = Bound("d_ys007_dys013", *d);
    auto history = Bound("d_ys007_dys013ls", *d);
    ASSERT_TRUE(history->Retrieve({}).ok());
    ASSERT_TRUE(live->Retrieve(kCompany01).ok());
    // One pending insert in history and one pending deletion in live; the two retrieves that
    // follow have to discard both.
    ASSERT_TRUE(live->RowsCopy(1, 1, Buffer::kPrimary, *history, 1, Buffer::kPrimary).ok());
    ASSERT_TRUE(live->RowsMove(1, 1, Buffer::kPrimary, *live, 1, Buffer::kDelete).ok());
    ASSERT_TRUE(history->Retrieve({}).ok());
    ASSERT_TRUE(live->Retrieve(kCompany01).ok());
    EXPECT_EQ(live->BufferCount(Buffer::kDelete), 0);
    EXPECT_EQ(live->RowCount(), 2);
    EXPECT_EQ(history->RowCount(), 1);
    const int operations = d->faulty.operations();
    EXPECT_EQ(live->Update(), 1);
    EXPECT_EQ(history->Update(), 1);
    EXPECT_EQ(d->faulty.operations(), operations) << "nothing was left to save";
  }
  {
    // The dependant reads: one invoice's receipts after another, deletions accumulating.
    auto live = Bound("d_ys007_dys008", *d);
    const Value f1[] = {Value::Text("01"), Value::Text("F1")};
    const Value f2[] = {Value::Text("01"), Value::Text("F2")};
    ASSERT_TRUE(live->Retrieve(f1).ok());
    ASSERT_TRUE(live->RowsMove(1, live->RowCount(), Buffer::kPrimary, *live, 1, Buffer::kDelete).ok());
    // The primary buffer is replaced by F2's single receipt, id 9, while F1's receipts 7 and 8
    // keep waiting in the delete buffer. A plain Retrieve would drop them, and they would stay in
    // the table.
    ASSERT_TRUE(live->Retrieve(f2, RetrieveMode::kKeepDeletions).ok());
    EXPECT_EQ(live->RowCount(), 1);
    EXPECT_EQ(live->BufferCount(Buffer::kDelete), 2);
    ASSERT_TRUE(live->RowsMove(1, live->RowCount(), Buffer::kPrimary, *live, 1, Buffer::kDelete).ok());
    // One save deletes all three collected rows, 2 from the first invoice and 1 from the second,
    // which leaves only id 10 of company 02.
    EXPECT_EQ(live->Update(), 1);
  }
  ASSERT_TRUE(d->tx.Commit().ok());
  EXPECT_THAT(d->Committed("SELECT CFPH FROM DYS013 ORDER BY CFPH"), ElementsAre("F1", "F2", "F3", "F4", "F5"));
  EXPECT_THAT(d->Committed("SELECT CFPH FROM DYS013LS"), ElementsAre("H0"));
  EXPECT_THAT(d->Committed("SELECT id FROM DYS008"), ElementsAre("10"));
}

TEST_F(RowSetTest, AfterAFailedReadTheSaveFailsUntilAReadSucceeds) {
  struct Case {
    const char* name;
    const char* definition;
    std::vector<Value> arguments;
    Status::Code code;
    const char* message;
    std::vector<Value> good_arguments;
    bool create_table;  // the repair: the table was missing
  };
  // The first case fails in the database, the others in the check of number and kind of the
  // arguments. Both kinds are reported by Retrieve itself, even though the rows are fetched only
  // later.
  const Case cases[] = {
      {"missing table", "d_ys007_dys007ls", {}, Status::Code::kDatabaseError, "no such table: DYS007ls", {}, true},
      {"no argument", "d_ys007_dys013", {}, Status::Code::kInvalidArgument, "takes 1 arguments, got 0",
       {Value::Text("01")}, false},
      {"one argument too many", "d_ys007_dys013", {Value::Text("01"), Value::Text("F1")},
       Status::Code::kInvalidArgument, "takes 1 arguments, got 2", {Value::Text("01")}, false},
      {"an argument that is not a string", "d_ys007_dys013", {Value::Integer(1)}, Status::Code::kInvalidArgument,
       "not a string", {Value::Text("01")}, false},
  };
  for (const Case& c : cases) {
    auto d = Fresh(c.name);
    auto rows = Bound(c.definition, *d);
    const Status retrieved = rows->Retrieve(c.arguments);
    EXPECT_EQ(retrieved.code(), c.code) << c.name;
    EXPECT_THAT(retrieved.message(), HasSubstr(c.message)) << c.name;
    // After a failed retrieve the count is 0 and does not throw, unlike a failure during the fetch
    // further down.
    EXPECT_EQ(rows->RowCount(), 0) << c.name;
    // Nothing is pending here, and the save still fails. A caller that ignored the status of
    // Retrieve learns from Update that the read did not work.
    EXPECT_EQ(rows->Update(), -1) << c.name;
    if (c.create_table) {
      // The definition that failed to read also supplies the missing table, so the repeated
      // retrieve finds the columns it asks for.
      ASSERT_TRUE(d->db->ExecuteScript(CreateTable(rows->definition())).ok()) << c.name;
    }
    ASSERT_TRUE(rows->Retrieve(c.good_arguments).ok()) << c.name;
    EXPECT_EQ(rows->Update(), 1) << c.name;
  }

  // A read that fails when its rows are fetched, after the retrieve succeeded.
  auto d = Fresh("fetch");
  auto live = Bound("d_ys007_dys013", *d);
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());
  // Retrieve has not fetched any rows yet, so the next operation is the fetch that RowCount
  // starts, and that is the one made to fail.
  d->faulty.set_fail_at(d->faulty.operations() + 1);
  // RowCount returns a number and has no status to give back, so the failure comes out as an
  // exception.
  EXPECT_THROW((void)live->RowCount(), RuntimeError);
  ASSERT_TRUE(d->faulty.fired());
  EXPECT_EQ(live->Update(), -1);
  // The injected failure happens once, so this read succeeds, and with it Update works again.
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());
  EXPECT_EQ(live->RowCount(), 2);
  EXPECT_EQ(live->Update(), 1);
}

TEST_F(RowSetTest, FilterMovesFailingRowsOutOfReachAndBack) {
  auto d = Fresh("test");
  auto live = Bound("d_ys007_dys013", *d);
  auto history = Bound("d_ys007_dys013ls", *d);
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());

  // SetFilter only stores the condition; the rows move when Filter is called.
  ASSERT_TRUE(live->SetFilter("cfph <> 'F1'").ok());
  ASSERT_TRUE(live->Filter().ok());
  EXPECT_EQ(Items(*live, "cfph"), (std::vector<std::string>{"F2"}));
  EXPECT_EQ(live->BufferCount(Buffer::kFilter), 1);

  // The string is not closed. Such a condition is already refused when it is set, before any row
  // is touched.
  const Status rejected = live->SetFilter("cfph <> 'F1");
  EXPECT_EQ(rejected.code(), Status::Code::kInvalidArgument);
  // This condition holds for each row, so Filter brings F1 back from the filter buffer.
  ASSERT_TRUE(live->SetFilter("1=1").ok());
  ASSERT_TRUE(live->Filter().ok());
  EXPECT_EQ(Items(*live, "cfph"), (std::vector<std::string>{"F1", "F2"}));
  EXPECT_EQ(live->BufferCount(Buffer::kFilter), 0);

  // The note step: the excluded row is neither copied nor deleted.
  ASSERT_TRUE(live->SetFilter("1=1 and cfph <> 'F1'").ok());
  ASSERT_TRUE(live->Filter().ok());
  ASSERT_TRUE(history->Retrieve({}).ok());
  ASSERT_TRUE(live->RowsCopy(1, live->RowCount(), Buffer::kPrimary, *history, 1, Buffer::kPrimary).ok());
  // RowCount is 1 here, so the range covers F2 alone; F1 sits in the filter buffer, which these
  // calls do not name.
  ASSERT_TRUE(live->RowsMove(1, live->RowCount(), Buffer::kPrimary, *live, 1, Buffer::kDelete).ok());
  EXPECT_EQ(live->Update(), 1);
  EXPECT_EQ(history->Update(), 1);
  ASSERT_TRUE(d->tx.Commit().ok());
  EXPECT_THAT(d->Committed("SELECT CFPH FROM DYS013 ORDER BY CFPH"), ElementsAre("F1", "F3", "F4", "F5"));
  EXPECT_THAT(d->Committed("SELECT CFPH FROM DYS013LS ORDER BY CFPH"), ElementsAre("F2", "H0"));

  // A retrieve drops the filter with the rows.
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());
  // F2 has been archived, so F1 is all that company 01 has left. If the old condition were still
  // set, Filter would put F1 into the filter buffer and the primary buffer would be empty.
  ASSERT_TRUE(live->Filter().ok());
  EXPECT_EQ(Items(*live, "cfph"), (std::vector<std::string>{"F1"}));
  EXPECT_EQ(live->BufferCount(Buffer::kFilter), 0);
}

TEST_F(RowSetTest, RefusedCopiesAndMovesChangeNothing) {
  auto d = Fresh("test");
  auto live = Bound("d_ys007_dys013", *d);
  auto history = Bound("d_ys007_dys013ls", *d);
  auto receipts = Bound("d_ys007_dys008ls", *d);
  ASSERT_TRUE(live->Retrieve(kCompany01).ok());
  ASSERT_TRUE(history->Retrieve({}).ok());
  ASSERT_TRUE(receipts->Retrieve({}).ok());
  struct Case {
    const char* name;
    std::int64_t start, end;
    RowSet* target;
    const char* message;  // nullptr: accepted, and it copies nothing
  };
  // The source has two rows, so 3 and 0 lie just outside on either side. The range 2 to 1 is empty
  // and accepted, which lets callers pass 1 to RowCount even when there are no rows.
  const Case cases[] = {
      {"columns differ", 1, 2, receipts.get(), "their columns differ"},
      {"end past the last row", 1, 3, history.get(), "outside rows 1 to 2"},
      {"start before row 1", 0, 1, history.get(), "outside rows 1 to 2"},
      {"end below start", 2, 1, history.get(), nullptr},
  };
  for (const Case& c : cases) {
    // Copying and moving have to refuse the same calls. The cases share their row sets, so a call
    // that changed something would also upset the cases after it.
    for (const bool move : {false, true}) {
      const std::string name = std::string(c.name) + (move ? " (move)" : " (copy)");
      const Status s = move ? live->RowsMove(c.start, c.end, Buffer::kPrimary, *c.target, 1, Buffer::kPrimary)
                            : live->RowsCopy(c.start, c.end, Buffer::kPrimary, *c.target, 1, Buffer::kPrimary);
      if (c.message == nullptr) {
        EXPECT_TRUE(s.ok()) << name << ": " << s.message();
      } else {
        EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << name;
        EXPECT_THAT(s.message(), HasSubstr(c.message)) << name;
      }
      // A refused move must not have taken rows out of the source, and the target keeps its one
      // seeded row.
      EXPECT_EQ(Items(*live, "cfph"), (std::vector<std::string>{"F1", "F2"})) << name;
      EXPECT_EQ(c.target->RowCount(), 1) << name;
    }
  }
  // The counts above have already fetched the rows of both targets, so a further operation from
  // here on could only come from a save.
  const int operations = d->faulty.operations();
  EXPECT_EQ(history->Update(), 1);
  EXPECT_EQ(receipts->Update(), 1);
  EXPECT_EQ(d->faulty.operations(), operations) << "no row was added to either target";
}

}  // namespace
}  // namespace ys007
