// The note step of the archive run: which settled notes move, with which
// usage rows, and what a failure leaves behind, pressed through the archive
// window of a console host against a real database of each engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "tests/support/archive_press.h"
#include "tests/support/faulty_connection.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"

namespace ys007 {
namespace {

using testing::Column;
using testing::Engine;
using testing::Exec;
using testing::ExpectTrueOutcome;
using testing::FaultyConnection;
using testing::OpenWindow;
using testing::PressOnce;
using testing::RunResult;
using testing::Scalar;

// Any bytes as an SQL text, so that no note number needs quoting by hand.
// PostgreSQL takes them as they are inside quotes, and only as text of the
// database's encoding.
std::string TextSql(Engine engine, const std::string& bytes) {
  std::string sql;
  if (engine == Engine::kPostgresql) {
    for (char c : bytes) sql += c == '\'' ? std::string("''") : std::string(1, c);
    return "'" + sql + "'";
  }
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : bytes) {
    sql += kHex[c >> 4];
    sql += kHex[c & 15];
  }
  return "CAST(x'" + sql + "' AS TEXT)";
}

// One note of DYS005 and its usage rows in DYS021; the other columns hold
// values of every kind, so that a copy that changes one shows.
struct NoteRows {
  std::string company;
  std::string number;
  std::string amount;  // SQL literal of NHPJE
  std::string lhxbs = "1";
  std::vector<std::string> uses = {};  // SQL literals of NFPJE, one row each
};

std::string InsertSql(Engine engine, const NoteRows& n) {
  std::string sql = "INSERT INTO DYS005 (CGSH, CKHDM, CKHMC, CPJH, LYHCDHP, DCPRQ, NHPJE, NLX, NNLL, lhxbs, cpjzt) "
                    "VALUES ('" + n.company + "', 'K-01', '上海电机厂', " + TextSql(engine, n.number) + ", 1.0, "
                    "'2025-03-08 09:30:00.250000', " + n.amount + ", '12.50', 7, " + n.lhxbs + ", '');\n";
  for (std::size_t i = 0; i < n.uses.size(); ++i) {
    sql += "INSERT INTO DYS021 VALUES ('" + n.company + "', 'K-01', '上海电机厂', " + TextSql(engine, n.number) +
           ", 'F" + std::to_string(i + 1) + "', " + n.uses[i] + ", '2025-03-08 11:" + std::to_string(10 + i) +
           ":00', 'op', NULL);\n";
  }
  return sql;
}

constexpr const char* kLedger = "INSERT INTO dzz001 VALUES ('01', '2026', '11'), ('02', '2025', '12');";

class NoteStepTest : public testing::SchemaDatabaseTest {
 protected:
  void SetUp() override { OpenDatabase(kLedger); }

  std::string TextSql(const std::string& bytes) const { return ys007::TextSql(engine(), bytes); }
  std::string InsertSql(const NoteRows& n) const { return ys007::InsertSql(engine(), n); }

  // The note tables again, as another tool may have made them, with loose
  // types or none (UntypedTable).
  void UseUntypedNoteTables() {
    for (const char* name : {"d_ys007_dys005", "d_ys007_dys005ls", "d_ys007_dys021", "d_ys007_dys021ls"}) {
      const RowSetDefinition& d = *catalogue_->Find(name);
      Exec(*db_, "DROP TABLE " + d.table + "; " + testing::UntypedTable(engine(), d));
    }
  }

  RunResult Run(const std::string& company, Connection* through = nullptr) {
    return PressOnce(through ? *through : *db_, company);
  }

  // "company|number" of every note in `table`, sorted.
  std::vector<std::string> Notes(const std::string& table) {
    return Column(*db_, "SELECT CGSH || '|' || CPJH FROM " + table + " ORDER BY 1");
  }
  // "company|number|invoice" of every usage row in `table`, sorted; a row held twice shows twice.
  std::vector<std::string> Uses(const std::string& table) {
    return Column(*db_, "SELECT CGSH || '|' || CPJH || '|' || CFPH FROM " + table + " ORDER BY 1");
  }

  // Every column of the rows of `table` as stored, value and storage class, sorted.
  std::vector<std::string> Stored(const std::string& definition, const std::string& table) {
    std::string all = "''";
    for (const ColumnDefinition& c : catalogue_->Find(definition)->columns) {
      all += " || '|' || " + testing::StoredSql(engine(), c.column_name);
    }
    return Column(*db_, "SELECT " + all + " FROM " + table + " ORDER BY 1");
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, NoteStepTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

// Notes whose values only a column without a declared type holds, which
// PostgreSQL has not.
class SqliteNoteStepTest : public NoteStepTest {};

INSTANTIATE_TEST_SUITE_P(SqliteOnly, SqliteNoteStepTest, ::testing::Values(Engine::kSqlite), testing::EngineTestName);

// Sorted "company|number" and "company|number|invoice" lists of `notes`.
std::vector<std::string> NotesOf(const std::vector<const NoteRows*>& notes) {
  std::vector<std::string> out;
  for (const NoteRows* n : notes) out.push_back(n->company + "|" + n->number);
  std::sort(out.begin(), out.end());
  return out;
}
std::vector<std::string> UsesOf(const std::vector<const NoteRows*>& notes) {
  std::vector<std::string> out;
  for (const NoteRows* n : notes) {
    for (std::size_t i = 0; i < n->uses.size(); ++i) out.push_back(n->company + "|" + n->number + "|F" + std::to_string(i + 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct NoteCase {
  const char* what;
  NoteRows note;
  bool moves;
};

// Regression (usage rows): the usage rows of archived notes never left DYS021
// and were orphaned there. Each moving note takes exactly its own usage rows.
TEST_P(NoteStepTest, MovesTheSettledNotesWhoseUsageEqualsTheirAmountWithTheirUsageRows) {
  const NoteCase cases[] = {
      {"used up", {"01", "used-up", "'100.00'", "1", {"'60.00'", "'40.00'"}}, true},
      {"used in part", {"01", "partial", "'100.00'", "1", {"'60.00'"}}, false},
      {"booked beyond its amount", {"01", "overbooked", "'100.00'", "1", {"'60.00'", "'60.00'"}}, false},
      {"no usage, amount 0.00", {"01", "zero-none", "'0.00'"}, true},
      {"no usage, amount 50.00", {"01", "none", "'50.00'"}, false},
      {"amount null, with usage", {"01", "null-amt", "NULL", "1", {"'30.00'"}}, true},
      {"amount null, no usage", {"01", "null-none", "NULL"}, true},
      {"a null usage amount adds nothing", {"01", "null-use", "'10.00'", "1", {"'10.00'", "NULL"}}, true},
      {"a reversal among the usage", {"01", "reversal", "'100.00'", "1", {"'120.00'", "'-20.00'"}}, true},
      // A sum that carried over from the note before would move the second.
      {"used up, before one without usage", {"01", "leak-1", "'100.00'", "1", {"'100.00'"}}, true},
      {"no usage, after one used up", {"01", "leak-2", "'100.00'"}, false},
      {"not settled", {"01", "unsettled", "'100.00'", "0", {"'100.00'"}}, false},
      {"settlement flag null", {"01", "flag-null", "'100.00'", "NULL", {"'100.00'"}}, false},
      {"settlement flag 2", {"01", "flag-2", "'100.00'", "2", {"'100.00'"}}, false},
      // The same number in two companies: each company's usage is its own.
      {"used up in 01", {"01", "shared", "'100.00'", "1", {"'40.00'", "'60.00'"}}, true},
      {"the same number in 02", {"02", "shared", "'100.00'", "1", {"'100.00'"}}, false},
      {"another company's used-up note", {"02", "other-co", "'10.00'", "1", {"'10.00'"}}, false},
  };
  std::vector<const NoteRows*> moving, staying;
  for (const NoteCase& c : cases) {
    Exec(*db_, InsertSql(c.note));
    (c.moves ? moving : staying).push_back(&c.note);
  }

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveSucceeded});
  const std::vector<std::string> live = Notes("DYS005"), archived = Notes("DYS005ls");
  for (const NoteCase& c : cases) {
    const std::string key = c.note.company + "|" + c.note.number;
    EXPECT_EQ(std::count(live.begin(), live.end(), key), c.moves ? 0 : 1) << c.what;
    EXPECT_EQ(std::count(archived.begin(), archived.end(), key), c.moves ? 1 : 0) << c.what;
  }
  EXPECT_EQ(Uses("DYS021ls"), UsesOf(moving));
  EXPECT_EQ(Uses("DYS021"), UsesOf(staying));

  // A second run finds nothing more to move.
  RunResult again = Run("01");
  EXPECT_EQ(again.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Notes("DYS005"), NotesOf(staying));
  EXPECT_EQ(Uses("DYS021ls"), UsesOf(moving));
}

// Every note number is excluded as exactly itself, whatever it contains, and
// excluding it neither excludes a number like it nor fails the filter.
TEST_P(NoteStepTest, NoteNumbersWithQuotesAndEscapesAreExcludedAsExactlyThemselves) {
  // Bytes that are no UTF-8 are text only in a PostgreSQL database that keeps
  // text as bytes, as SQLite does.
  if (!sqlite()) OpenDatabase(kLedger, "SQL_ASCII");
  struct Case {
    std::string number;
    bool used_up;
  } cases[] = {
      {"O'Brien", false}, {"OBrien", true},     {"O~'Brien", true},
      {"a~", false},      {"a", true},          {"a~~", true},
      {"~", false},       {"~~", true},         {"'", false},
      {"~'", true},       {"\\'", false},       {"\\", true},
      {"~n", false},      {"n", true},          {"\"q\"", false},
      {"q", true},        {"x' or 1=1", false}, {"1=1", true},
      {"票据'号", false}, {"票据号", true},     {std::string("\xff\x80'~"), false},
      {"\xff\x80", true}, {"", false},          {"\t", true},
  };
  // ('' and ' ' would be one note number: char values compare trailing blanks aside.)
  std::vector<NoteRows> notes;
  for (const Case& c : cases) notes.push_back({"01", c.number, "'10.00'", "1", {c.used_up ? "'10.00'" : "'4.00'"}});
  std::vector<const NoteRows*> moving, staying;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    Exec(*db_, InsertSql(notes[i]));
    (cases[i].used_up ? moving : staying).push_back(&notes[i]);
  }

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Notes("DYS005"), NotesOf(staying));
  EXPECT_EQ(Notes("DYS005ls"), NotesOf(moving));
  EXPECT_EQ(Uses("DYS021"), UsesOf(staying));
  EXPECT_EQ(Uses("DYS021ls"), UsesOf(moving));
}

// A note without a number, which only a table without declared keys can
// hold, stays when it is not used up, although no literal can name it.
TEST_P(NoteStepTest, NoteWithoutANumberStaysWhenNotUsedUp) {
  UseUntypedNoteTables();
  Exec(*db_, "INSERT INTO DYS005 (CGSH, CPJH, NHPJE, lhxbs) VALUES ('01', NULL, '10.00', 1);" +
                 InsertSql({"01", "N1", "'10.00'", "1", {"'10.00'"}}));

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS005 WHERE CPJH IS NULL"), 1);
  EXPECT_EQ(Notes("DYS005ls"), std::vector<std::string>{"01|N1"});
  EXPECT_EQ(Uses("DYS021ls"), std::vector<std::string>{"01|N1|F1"});
}

// Amounts of 16 digits stored as SQLite reals were read through 15
// significant digits, so a note of 12345678901234.56 used up by
// 12345678901234.50 + 0.06 was kept back. A note's usage is compared with its
// amount in exact decimals, whether the database holds the amounts as reals
// (SQLite's declared decimal, each read as the shortest decimal that gives
// it back), as text
// (no declared type) or as numeric (PostgreSQL's), and the history copies hold
// every value as it was stored.
TEST_P(NoteStepTest, UsageIsSummedInExactDecimals) {
  struct Case {
    const char* number;
    const char* amount;
    std::vector<std::string> uses;
    bool moves;
  };
  const Case cases[] = {
      {"d-0.30", "'0.30'", {"'0.10'", "'0.20'"}, true},
      {"d-ten", "'1.00'", std::vector<std::string>(10, "'0.10'"), true},
      {"d-thirds", "'100.00'", {"'33.33'", "'33.33'", "'33.34'"}, true},
      {"d-real", "0.3", {"0.1", "0.2"}, true},
      {"d-cent-off", "'0.30'", {"'0.10'", "'0.21'"}, false},
      {"d-16-eq", "'12345678901234.56'", {"'12345678901234.55'", "'0.01'"}, true},
      {"d-16-off", "'12345678901234.56'", {"'12345678901234.57'"}, false},
      {"d-16-sum", "'90000000000000.03'", {"'30000000000000.01'", "'30000000000000.01'", "'30000000000000.01'"}, true},
      {"d-16-p", "12345678901234.56", {"12345678901234.50", "0.06"}, true},
      {"d-16-poff", "12345678901234.56", {"12345678901234.50", "0.05"}, false},
  };
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "declared decimal columns" : "columns without a type");
    if (!typed) UseUntypedNoteTables();
    Exec(*db_, "DELETE FROM DYS005; DELETE FROM DYS005ls; DELETE FROM DYS021; DELETE FROM DYS021ls;");
    std::vector<NoteRows> notes;
    std::vector<bool> moves;
    for (const Case& c : cases) {
      notes.push_back({"01", c.number, c.amount, "1", c.uses});
      moves.push_back(c.moves);
    }
    std::vector<const NoteRows*> moving;
    std::string moving_numbers;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      Exec(*db_, InsertSql(notes[i]));
      if (!moves[i]) continue;
      moving.push_back(&notes[i]);
      moving_numbers += (moving_numbers.empty() ? "" : ", ") + TextSql(notes[i].number);
    }
    const std::string of_moving = " WHERE CPJH IN (" + moving_numbers + ")";
    const std::vector<std::string> notes_before = Stored("d_ys007_dys005", "DYS005" + of_moving);
    const std::vector<std::string> uses_before = Stored("d_ys007_dys021", "DYS021" + of_moving);

    RunResult r = Run("01");

    ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
    EXPECT_EQ(Notes("DYS005ls"), NotesOf(moving));
    EXPECT_EQ(Uses("DYS021ls"), UsesOf(moving));
    EXPECT_EQ(Stored("d_ys007_dys005", "DYS005ls"), notes_before);
    EXPECT_EQ(Stored("d_ys007_dys021", "DYS021ls"), uses_before);
  }
}

// A real usage was read rounded to its column's two places, so usages of 0.1
// and 0.199 counted as 0.30 and a note of 0.30 moved with 0.001 of it unused.
TEST_P(NoteStepTest, RealAmountsCountWithEveryDigitTheyHold) {
  // PostgreSQL keeps reals only in columns of a floating-point type.
  if (!sqlite()) {
    Exec(*db_, "ALTER TABLE DYS005 ALTER COLUMN NHPJE TYPE DOUBLE PRECISION;"
               "ALTER TABLE DYS021 ALTER COLUMN NFPJE TYPE DOUBLE PRECISION;");
  }
  const NoteCase cases[] = {
      {"binary noise goes", {"01", "N1", "0.3", "1", {"0.1", "0.2"}}, true},
      {"three places that add up", {"01", "N2", "0.3", "1", {"0.101", "0.199"}}, true},
      {"a thousandth unused", {"01", "N3", "0.3", "1", {"0.1", "0.199"}}, false},
      {"an amount that is 0.1 + 0.2 in binary is not 0.3", {"01", "N4", "0.30000000000000004", "1", {"0.1", "0.2"}},
       false},
  };
  std::vector<const NoteRows*> moving;
  for (const NoteCase& c : cases) {
    Exec(*db_, InsertSql(c.note));
    if (c.moves) moving.push_back(&c.note);
  }
  if (sqlite()) {
    EXPECT_EQ(Column(*db_, "SELECT DISTINCT typeof(NHPJE) FROM DYS005 UNION SELECT typeof(NFPJE) FROM DYS021"),
              std::vector<std::string>{"real"});
  }

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Notes("DYS005ls"), NotesOf(moving));
  EXPECT_EQ(Uses("DYS021ls"), UsesOf(moving));
}

TEST_P(NoteStepTest, FailedSaveMovesNothing) {
  struct Case {
    const char* name;
    const char* event;
    const char* table;
  } cases[] = {
      // The save of dw_3 fails: the saves after it are skipped.
      {"deleting a note refused", "DELETE", "DYS005"},
      {"inserting a note refused", "INSERT", "DYS005ls"},
      {"deleting a usage row refused", "DELETE", "DYS021"},
      // On SQLite the trigger ends the transaction itself.
      {"inserting a usage row refused", "INSERT", "DYS021ls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec(*db_, "DELETE FROM DYS005; DELETE FROM DYS021; DELETE FROM DYS002;");
    Exec(*db_, InsertSql({"01", "N1", "'10.00'", "1", {"'10.00'"}}) + InsertSql({"01", "N2", "'5.00'", "1", {"'2.50'", "'2.50'"}}));
    // A balance row of another year, which the run would have moved before the notes.
    Exec(*db_, "INSERT INTO DYS002 (CGSH, CKMDM, CKJN, CMXKM, cmxkmmc) VALUES ('01', 'A', '2024', 'M', 'x');");
    const bool rolls_back = sqlite() && std::string(c.table) == "DYS021ls";
    Exec(*db_, rolls_back ? "CREATE TRIGGER t BEFORE INSERT ON DYS021ls BEGIN SELECT RAISE(ROLLBACK, 'gone'); END;"
                          : testing::RefusingTrigger(engine(), "t", c.event, c.table, "", "no"));

    RunResult r = Run("01");

    EXPECT_EQ(r.script.result, 1);
    EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
    EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_EQ(Notes("DYS005"), (std::vector<std::string>{"01|N1", "01|N2"}));
    EXPECT_EQ(Uses("DYS021").size(), 3u);
    EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS005ls") + Scalar(*db_, "SELECT count(*) FROM DYS021ls") +
                  Scalar(*db_, "SELECT count(*) FROM DYS002ls"),
              0);
    Exec(*db_, testing::DropTrigger(engine(), "t", c.table));
  }
}

// Regression: a usage select that the database rejected left the note to be
// decided on a missing sum, so a note could move or stay on no evidence.
TEST_P(NoteStepTest, RejectedUsageSelectFailsTheRun) {
  const std::string usage_select = "SELECT nfpje FROM dys021 WHERE";
  const std::string rows =
      InsertSql({"01", "N1", "'10.00'", "1", {"'10.00'"}}) + InsertSql({"01", "N2", "'5.00'", "1", {"'5.00'"}});
  // Every operation before the first usage select fails in turn until the
  // fault falls on that select: a failure before it keeps the run from it,
  // but for one the run goes around (and commits).
  for (int n = 1;; ++n) {
    Exec(*db_, "DELETE FROM DYS005; DELETE FROM DYS005ls; DELETE FROM DYS021; DELETE FROM DYS021ls;" + rows);
    FaultyConnection faulty(*db_);
    // The row path's select is the one that fails here: without the row
    // addresses the notes are not moved in the database.
    faulty.HideAddresses();
    faulty.set_fail_at(n);
    RunResult r = Run("01", &faulty);
    ASSERT_TRUE(faulty.fired()) << "the run never selected a note's usage";
    if (faulty.QueriesMentioning(usage_select) == 0 || faulty.fault_gone_around()) continue;

    EXPECT_EQ(faulty.QueriesMentioning(usage_select), 1) << "the step went on after the rejected select";
    EXPECT_EQ(r.script.result, 1);
    EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
    EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
    EXPECT_EQ(Notes("DYS005"), (std::vector<std::string>{"01|N1", "01|N2"}));
    EXPECT_EQ(Uses("DYS021").size(), 2u);
    break;
  }
}

// Regression: the usage select compared note numbers as the database stores
// them, so the usage rows that another tool stored with an integer note number
// were missing from the sum although they move with the note.
TEST_P(SqliteNoteStepTest, UsageRowsWithANoteNumberStoredAsAnIntegerCountTowardsTheUsage) {
  UseUntypedNoteTables();
  Exec(*db_, InsertSql({"01", "123", "'10.00'", "1", {}}));
  Exec(*db_, "INSERT INTO DYS021 VALUES ('01', 'K-01', 'x', 123, 'F1', '10.00', '2025-03-08 11:00:00', 'op', NULL);");

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Notes("DYS005ls"), std::vector<std::string>{"01|123"});
  EXPECT_EQ(Uses("DYS021ls").size(), 1u);
  EXPECT_TRUE(Uses("DYS021").empty());
}

TEST_P(SqliteNoteStepTest, UsageAmountThatIsNoNumberFailsTheRun) {
  UseUntypedNoteTables();
  Exec(*db_, InsertSql({"01", "N1", "'10.00'", "1", {"'ten'"}}) + InsertSql({"01", "N2", "'5.00'", "1", {"'5.00'"}}));

  RunResult r = Run("01");

  EXPECT_EQ(r.outcome, ArchiveOutcome::kRolledBack);
  EXPECT_EQ(r.messages, std::vector<std::string>{kArchiveFailed});
  EXPECT_EQ(Notes("DYS005").size(), 2u);
  EXPECT_EQ(Uses("DYS021").size(), 2u);
}

// A second run in the same window examines every settled note again: those
// the first run excluded, and those whose move it could not save.
TEST_P(NoteStepTest, SecondRunInTheSameWindowExaminesEverySettledNoteAgain) {
  Exec(*db_, InsertSql({"01", "N1", "'10.00'", "1", {"'4.00'"}}) + InsertSql({"01", "N2", "'5.00'", "1", {"'5.00'"}}) +
                 InsertSql({"01", "N3", "'7.00'", "1", {"'3.00'", "'4.00'"}}));
  OpenWindow window(*db_, "01");

  RunResult first = window.Press();
  ASSERT_EQ(first.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Notes("DYS005"), std::vector<std::string>{"01|N1"});

  // N1 is used up now; N4 is used up too, but its move cannot be saved.
  Exec(*db_, "INSERT INTO DYS021 (CGSH, CPJH, CFPH, NFPJE, DCZRQ) VALUES ('01', 'N1', 'F2', '6.00', '2025-04-01');");
  Exec(*db_, InsertSql({"01", "N4", "'8.00'", "1", {"'8.00'"}}));
  Exec(*db_, testing::RefusingTrigger(engine(), "t", "INSERT", "DYS005ls", "", "no"));
  RunResult second = window.Press();
  ASSERT_EQ(second.outcome, ArchiveOutcome::kRolledBack);

  // Regression: what the failed run left pending in the window's usage row
  // sets was saved by the next run, deleting usage rows without their copies.
  Exec(*db_, testing::DropTrigger(engine(), "t", "DYS005ls"));
  RunResult third = window.Press();
  ASSERT_EQ(third.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Notes("DYS005"), std::vector<std::string>{});
  EXPECT_EQ(Notes("DYS005ls"), (std::vector<std::string>{"01|N1", "01|N2", "01|N3", "01|N4"}));
  EXPECT_EQ(Uses("DYS021"), std::vector<std::string>{});
  EXPECT_EQ(Uses("DYS021ls"), (std::vector<std::string>{"01|N1|F1", "01|N1|F2", "01|N2|F1", "01|N3|F1", "01|N3|F2",
                                                         "01|N4|F1"}));
}

// Every statement and the commit fail in turn. Whatever fails, each note and
// usage row ends either untouched or archived exactly once, and the outcome
// shown is the true one.
TEST_P(NoteStepTest, EveryInjectedFaultLeavesATrueOutcome) {
  const std::string rows = InsertSql({"01", "N1", "'10.00'", "1", {"'4.00'", "'6.00'"}}) +
                           InsertSql({"01", "N2", "'5.00'", "1", {"'2.00'"}}) +
                           InsertSql({"01", "N3", "'7.00'", "1", {"'7.00'"}}) +
                           InsertSql({"02", "N4", "'1.00'", "1", {"'1.00'"}});
  const std::vector<std::string> all_notes = {"01|N1", "01|N2", "01|N3", "02|N4"};
  const std::vector<std::string> all_uses = {"01|N1|F1", "01|N1|F2", "01|N2|F1", "01|N3|F1", "02|N4|F1"};
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("fault at operation " + std::to_string(n));
    Exec(*db_, "DELETE FROM DYS005; DELETE FROM DYS005ls; DELETE FROM DYS021; DELETE FROM DYS021ls;" + rows);
    FaultyConnection faulty(*db_);
    faulty.set_fail_at(n);

    RunResult r = Run("01", &faulty);

    EXPECT_FALSE(db_->InTransaction()) << "the run left its transaction open";
    const bool moved = Notes("DYS005") == std::vector<std::string>{"01|N2", "02|N4"} &&
                       Notes("DYS005ls") == std::vector<std::string>{"01|N1", "01|N3"} &&
                       Uses("DYS021") == std::vector<std::string>{"01|N2|F1", "02|N4|F1"} &&
                       Uses("DYS021ls") == std::vector<std::string>{"01|N1|F1", "01|N1|F2", "01|N3|F1"};
    const bool untouched = Notes("DYS005") == all_notes && Uses("DYS021") == all_uses &&
                           Notes("DYS005ls").empty() && Uses("DYS021ls").empty();
    if (ExpectTrueOutcome(r, faulty, moved, untouched)) break;
  }
  EXPECT_GT(n, 8) << "the scenario should take several operations";
}

// The notes move in the database only where every amount and note number
// of the company's notes can be decided there as the program reads it;
// elsewhere they take the row path. Either way the tables, outcome and
// messages are the row path's own (its result with the row addresses
// hidden). On SQLite the tables have no declared types, so that every
// amount keeps the class it was written in.
TEST_P(NoteStepTest, MovesInTheDatabaseOnlyWhereSqlDecidesAsTheRowPath) {
  struct Case {
    const char* what;
    std::vector<NoteRows> notes;
    bool in_database_sqlite, in_database_postgresql;
  };
  const Case cases[] = {
      {"cents of every class, 0.1 + 0.2 a note of 0.30",
       {{"01", "C1", "'0.30'", "1", {"0.1", "0.2"}},
        {"01", "C2", "'20.50'", "1", {"'12.50'", "8", "NULL"}},
        {"01", "C3", "10", "1", {"'4.00'"}},
        {"01", "C4", "NULL", "1", {"'3'"}},
        {"02", "C1", "'0.30'", "1", {"0.1"}}},
       true, true},
      // PostgreSQL's numeric(18,2) keeps two places of them.
      {"usage of three places",
       {{"01", "T1", "0.3", "1", {"0.101", "0.199"}}, {"01", "T2", "0.3", "1", {"0.1", "0.199"}}},
       false, true},
      {"sixteen digits", {{"01", "D1", "'12345678901234.56'", "1", {"'12345678901234.50'", "'0.06'"}}}, false, false},
      {"reals of sixteen digits",
       {{"01", "D2", "12345678901234.56", "1", {"12345678901234.5", "0.06"}}},
       false, false},
      // Both notes are used up and read the same usage row, whose second copy
      // the history refuses.
      {"two notes of one number", {{"01", "N1", "'10.00'", "1", {"'10.00'"}}, {"01", "N1 ", "'10.00'"}}, false, false},
      {"a control character among the usage rows' numbers",
       {{"01", "K1", "'1.00'", "1", {"'1.00'"}}, {"02", "K\t", "'1.00'", "1", {"'1.00'"}}},
       true, true},
  };
  const Case sqlite_cases[] = {
      {"a text amount with blanks around it", {{"01", "B1", "'12.50'", "1", {"' 12.5'"}}}, false, false},
      {"a text amount with an exponent", {{"01", "E1", "'100'", "1", {"'1e2'"}}}, false, false},
      {"a control character in the company's usage rows",
       {{"01", "K1", "'1.00'", "1", {"'1.00'"}}, {"01", "K\t", "'1.00'", "1", {"'1.00'"}}},
       false, false},
      {"a usage amount that is no number", {{"01", "X1", "'10.00'", "1", {"'ten'"}}}, false, false},
  };
  std::vector<const Case*> all;
  for (const Case& c : cases) all.push_back(&c);
  if (sqlite()) {
    UseUntypedNoteTables();
    for (const Case& c : sqlite_cases) all.push_back(&c);
  }
  for (const Case* c : all) {
    SCOPED_TRACE(c->what);
    struct Way {
      RunResult run;
      std::vector<std::string> notes, history, uses, uses_history;
      bool moved_in_database = false;
    } ways[2];  // with the row addresses hidden, then not
    for (const bool in_database : {false, true}) {
      Way& way = ways[in_database];
      Exec(*db_, "DELETE FROM DYS005; DELETE FROM DYS005ls; DELETE FROM DYS021; DELETE FROM DYS021ls;");
      for (const NoteRows& n : c->notes) Exec(*db_, InsertSql(n));
      FaultyConnection watched(*db_);
      if (!in_database) watched.HideAddresses();
      bool copied = false, undone = false;
      watched.set_before_operation([&](int, const std::string& sql) {
        copied = copied || (sql.find("ys007_set_") != std::string::npos && sql.find("DYS005ls") != std::string::npos);
        undone = undone || sql == "ROLLBACK TO SAVEPOINT ys007_set_move";
      });
      way.run = Run("01", &watched);
      way.notes = Stored("d_ys007_dys005", "DYS005");
      way.history = Stored("d_ys007_dys005ls", "DYS005ls");
      way.uses = Stored("d_ys007_dys021", "DYS021");
      way.uses_history = Stored("d_ys007_dys021ls", "DYS021ls");
      way.moved_in_database = copied && !undone;
    }
    EXPECT_EQ(ways[1].moved_in_database, sqlite() ? c->in_database_sqlite : c->in_database_postgresql);
    EXPECT_FALSE(ways[0].moved_in_database);
    EXPECT_EQ(ways[1].run.outcome, ways[0].run.outcome);
    EXPECT_EQ(ways[1].run.messages, ways[0].run.messages);
    EXPECT_EQ(ways[1].notes, ways[0].notes);
    EXPECT_EQ(ways[1].history, ways[0].history);
    EXPECT_EQ(ways[1].uses, ways[0].uses);
    EXPECT_EQ(ways[1].uses_history, ways[0].uses_history);
  }
}

// Regression: the note counter of 16 bits stopped at 32,767 settled notes.
TEST_P(NoteStepTest, ExaminesMoreNotesThanASixteenBitCounterHolds) {
  // Odd notes are used up and move with their usage row; even ones have no
  // usage and stay, so the filter holds one exclusion for every other note.
  Exec(*db_, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 32800) "
             "INSERT INTO DYS005 (CGSH, CPJH, NHPJE, lhxbs) SELECT '01', 'P' || i, '2.50', 1 FROM n;"
             "INSERT INTO DYS021 (CGSH, CPJH, CFPH, NFPJE, DCZRQ) "
             "SELECT CGSH, CPJH, 'F1', '2.50', '2025-01-01' FROM DYS005 WHERE CAST(substr(CPJH, 2) AS INTEGER) % 2 = 1;");

  RunResult r = Run("01");

  ASSERT_EQ(r.outcome, ArchiveOutcome::kCommitted);
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS005ls"), 16400);
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS005"), 16400);
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS021ls"), 16400);
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS021"), 0);
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM DYS005ls WHERE CAST(substr(CPJH, 2) AS INTEGER) % 2 = 0"), 0);
}

}  // namespace
}  // namespace ys007
