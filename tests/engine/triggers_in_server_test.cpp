// A ledger whose tables carry the triggers a database administrator puts on
// them, archived once with the steps moved in the database and once with the
// row addresses hidden (every row the row path), must end alike: the same
// outcome and messages and every table the same, row for row in the order
// of the ids the database generates. Where a trigger cannot tell the
// statements from the row path the statements must run; where it could, the
// row path; a trigger that refuses or ignores a copy undoes the statements
// and the row path meets it; one that ends the transaction fails the run
// with nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive_run.h"
#include "tests/support/archive_press.h"
#include "tests/support/demo_database_test.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/run_tally.h"
#include "tests/support/sql.h"
#include "tests/support/stored_tables.h"

namespace ys007::testing {
namespace {

enum class Way { kStatements, kUndoneThenRowPath, kRowPath };

struct TriggerCase {
  const char* name;
  // The trigger and what it needs, on each engine; empty: none on this engine.
  std::string sqlite, postgresql;
  Way way;               // what the balance step's move takes on SQLite
  bool rolls_back;       // the trigger ends the transaction: the run fails with nothing written
};

// A table of the administrator's own, which the triggers below write.
constexpr const char* kAuditSqlite =
    "CREATE TABLE ys_audit (id INTEGER PRIMARY KEY AUTOINCREMENT, cgsh TEXT, ckmdm TEXT, ckjn TEXT, seen TEXT);";
constexpr const char* kAuditPostgresql =
    "CREATE TABLE ys_audit (id serial PRIMARY KEY, cgsh text, ckmdm text, ckjn text, seen text);";

std::string PostgresqlTrigger(const std::string& when, const std::string& table, const std::string& body) {
  return std::string(kAuditPostgresql) +
         "CREATE FUNCTION ys_audit_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body +
         " END $$; CREATE TRIGGER ys_audit_row " + when + " ON " + table +
         " FOR EACH ROW EXECUTE FUNCTION ys_audit_row();";
}

std::vector<TriggerCase> Cases() {
  const std::string audit = "INSERT INTO ys_audit (cgsh, ckmdm, ckjn, seen) VALUES (NEW.CGSH, NEW.CKMDM, NEW.CKJN, ";
  return {
      {"an audit of each copy into a table of its own",
       std::string(kAuditSqlite) + "CREATE TRIGGER ys_audit_row AFTER INSERT ON DYS002ls FOR EACH ROW BEGIN " + audit +
           "NEW.NQCYE1); END;",
       PostgresqlTrigger("AFTER INSERT", "DYS002ls", audit + "NEW.NQCYE1::text); RETURN NULL;"), Way::kStatements,
       false},
      {"a copy ignored",
       "CREATE TRIGGER ys_ignore BEFORE INSERT ON DYS002ls BEGIN SELECT RAISE(IGNORE); END;",
       PostgresqlTrigger("BEFORE INSERT", "DYS002ls", "RETURN NULL;"), Way::kUndoneThenRowPath, false},
      {"a copy refused (ABORT)",
       "CREATE TRIGGER ys_refuse AFTER INSERT ON DYS002ls BEGIN SELECT RAISE(ABORT, 'refused by the audit'); END;",
       PostgresqlTrigger("AFTER INSERT", "DYS002ls", "RAISE EXCEPTION 'refused by the audit';"),
       Way::kUndoneThenRowPath, false},
      {"a copy refused (FAIL)",
       "CREATE TRIGGER ys_refuse AFTER INSERT ON DYS002ls BEGIN SELECT RAISE(FAIL, 'refused by the audit'); END;", "",
       Way::kUndoneThenRowPath, false},
      {"the transaction ended by a copy",
       "CREATE TRIGGER ys_end AFTER INSERT ON DYS002ls BEGIN SELECT RAISE(ROLLBACK, 'ended by the audit'); END;", "",
       Way::kStatements, true},
      // It counts what is left of the company's live rows: the row path has
      // deleted them all before the first copy, the statements none.
      {"an audit that reads the live table",
       std::string(kAuditSqlite) + "CREATE TRIGGER ys_audit_row AFTER INSERT ON DYS002ls FOR EACH ROW BEGIN " + audit +
           "(SELECT count(*) FROM DYS002 WHERE CGSH = NEW.CGSH)); END;",
       PostgresqlTrigger("AFTER INSERT", "DYS002ls",
                         audit + "(SELECT count(*) FROM DYS002 WHERE CGSH = NEW.CGSH)::text); RETURN NULL;"),
       Way::kRowPath, false},
      // The same through a view of the live table and through a trigger of
      // the audit table, which the text of the history's trigger does not name.
      {"an audit that reads the live table through a view",
       std::string(kAuditSqlite) + "CREATE VIEW ys_live AS SELECT * FROM DYS002; CREATE TRIGGER ys_audit_row AFTER "
           "INSERT ON DYS002ls FOR EACH ROW BEGIN " + audit + "(SELECT count(*) FROM ys_live)); END;",
       "", Way::kRowPath, false},
      {"an audit whose table's own trigger reads the live table",
       std::string(kAuditSqlite) + "CREATE TRIGGER ys_audit_row AFTER INSERT ON DYS002ls FOR EACH ROW BEGIN " + audit +
           "NULL); END; CREATE TRIGGER ys_audit_seen AFTER INSERT ON ys_audit BEGIN UPDATE ys_audit SET seen = "
           "(SELECT count(*) FROM \"dys002\") WHERE id = NEW.id; END;",
       "", Way::kRowPath, false},
      // Deletions go in another order in the statements than on the row path.
      {"an audit of each live row deleted",
       std::string(kAuditSqlite) + "CREATE TRIGGER ys_audit_row AFTER DELETE ON DYS002 FOR EACH ROW BEGIN INSERT INTO "
           "ys_audit (cgsh, ckmdm, ckjn, seen) VALUES (OLD.CGSH, OLD.CKMDM, OLD.CKJN, OLD.NQCYE1); END;",
       PostgresqlTrigger("AFTER DELETE", "DYS002",
                         "INSERT INTO ys_audit (cgsh, ckmdm, ckjn, seen) VALUES (OLD.CGSH, OLD.CKMDM, OLD.CKJN, "
                         "OLD.NQCYE1::text); RETURN NULL;"),
       Way::kRowPath, false},
      // A deletion the database skips silently: the statements must count
      // the rows it really deleted, not the ones it was asked to delete.
      {"a deletion ignored", "", PostgresqlTrigger("BEFORE DELETE", "DYS002", "RETURN NULL;"),
       Way::kUndoneThenRowPath, false},
      // Triggers that never fire in a move keep the statements.
      {"a trigger on the live table's inserts",
       "CREATE TRIGGER ys_refuse BEFORE INSERT ON DYS002 BEGIN SELECT RAISE(ABORT, 'no new balances'); END;", "",
       Way::kStatements, false},
  };
}

class TriggersInServerTest : public ::testing::TestWithParam<TestEngine>, protected DemoDatabase {
 protected:
  void SetUp() override { OpenDemo(GetParam()); }
  bool sqlite() const { return db_->dialect() == SqlDialect::kSqlite; }
  Engine engine() const { return sqlite() ? Engine::kSqlite : Engine::kPostgresql; }
};

INSTANTIATE_TEST_SUITE_P(Engines, TriggersInServerTest, ::testing::ValuesIn(TestEngines()), TestEngineName());

struct Archived {
  std::map<std::string, std::vector<std::string>> before, after;
  RunResult run;
  RunTally tally;
  std::vector<std::string> statements;  // lower case, as run
};

bool Ran(const Archived& archived, const std::string& needle, const std::string& also = "") {
  return std::any_of(archived.statements.begin(), archived.statements.end(), [&](const std::string& sql) {
    return sql.find(needle) != std::string::npos && sql.find(also) != std::string::npos;
  });
}

TEST_P(TriggersInServerTest, EveryTriggerMeetsTheRowPathsOutcome) {
  int index = 0;
  for (const TriggerCase& c : Cases()) {
    const std::string& trigger = sqlite() ? c.sqlite : c.postgresql;
    if (trigger.empty()) continue;
    SCOPED_TRACE(c.name);
    Archived ways[2];  // in the database, row by row
    for (const bool row_path : {false, true}) {
      Archived& way = ways[row_path];
      std::unique_ptr<ScratchDatabase> copy = db_->Sibling("case" + std::to_string(index++));
      copy->CopyFrom(*db_);
      std::unique_ptr<Connection> connection = copy->Connect();
      ASSERT_TRUE(connection);
      Exec(*connection, trigger);
      way.before = LedgerTables(*connection, engine());
      FaultyConnection watched(*connection);
      if (row_path) watched.HideAddresses();
      watched.RecordOperations(way.statements);
      {
        OpenWindow window(watched, "01");
        window.host().ObserveRuns(&way.tally);
        way.run = window.Press();
      }
      way.after = LedgerTables(*connection, engine());
    }
    const Archived& moved = ways[0];
    const Archived& row_by_row = ways[1];
    EXPECT_FALSE(Ran(row_by_row, "ys007_set_"));
    // SQLite decides by the trigger; PostgreSQL takes the statements with any.
    const Way way = sqlite() ? c.way : (c.way == Way::kRowPath ? Way::kStatements : c.way);
    EXPECT_EQ(Ran(moved, "ys007_set_", "dys002ls"), way != Way::kRowPath);
    // Where the transaction ended there is no savepoint to go back to, and the attempt is refused.
    if (!c.rolls_back) {
      EXPECT_EQ(Ran(moved, "rollback to savepoint ys007_set_move"), way == Way::kUndoneThenRowPath);
    }

    EXPECT_EQ(moved.run.outcome, row_by_row.run.outcome);
    EXPECT_EQ(moved.run.messages, row_by_row.run.messages);
    ExpectSameTables(moved.after, row_by_row.after, "in the database", "row by row", GetParam().name);
    if (c.rolls_back) {
      EXPECT_EQ(moved.run.outcome, ArchiveOutcome::kRolledBack);
      EXPECT_EQ(moved.run.messages, std::vector<std::string>{kArchiveFailed});
      ExpectSameTables(moved.after, moved.before, "after the run", "before it", GetParam().name);
      // The first line names the row whose copy ended the transaction on
      // the row path, the move in the statements; what follows, the steps
      // that met the ended transaction, is the same.
      ASSERT_FALSE(moved.run.diagnostics.empty());
      ASSERT_FALSE(row_by_row.run.diagnostics.empty());
      EXPECT_NE(moved.run.diagnostics[0].find("ended by the audit"), std::string::npos) << moved.run.diagnostics[0];
      EXPECT_NE(row_by_row.run.diagnostics[0].find("ended by the audit"), std::string::npos);
      EXPECT_EQ(std::vector<std::string>(moved.run.diagnostics.begin() + 1, moved.run.diagnostics.end()),
                std::vector<std::string>(row_by_row.run.diagnostics.begin() + 1, row_by_row.run.diagnostics.end()));
    } else {
      EXPECT_EQ(moved.run.diagnostics, row_by_row.run.diagnostics);
      EXPECT_EQ(moved.tally.told, row_by_row.tally.told);
      EXPECT_EQ(moved.tally.read, row_by_row.tally.read);
      EXPECT_EQ(moved.tally.deleted, row_by_row.tally.deleted);
      EXPECT_EQ(moved.tally.inserted, row_by_row.tally.inserted);
    }
    if (c.way == Way::kStatements && !c.rolls_back && c.sqlite.find("ys_audit") != std::string::npos) {
      EXPECT_EQ(moved.run.outcome, ArchiveOutcome::kCommitted);
      EXPECT_FALSE(moved.after.at("ys_audit").empty());
    }
  }
}

}  // namespace
}  // namespace ys007::testing
