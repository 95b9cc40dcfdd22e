// Copies between the two history layouts of their own and their live tables:
// rows copied by the row set into a real database of each engine whose
// columns have loose declared types or none, so every value is stored as it
// was written.

#include "platform/data/column_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/data/row_set.h"
#include "tests/support/built_in_catalogue.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"

namespace ys007 {
namespace {

using ::testing::HasSubstr;
using testing::Column;
using testing::Engine;
using testing::Exec;

// A SELECT of every column of the table of `d`, in definition order, quoted
// and joined by '|': text in quotes, numbers as digits, NULL as NULL, the way
// SQLite's quote() writes what is stored.
std::string QuotedColumns(Engine engine, const RowSetDefinition& d) {
  std::string all;
  for (const ColumnDefinition& c : d.columns) {
    const bool text = c.type.kind() == ColumnType::Kind::kChar || c.type.kind() == ColumnType::Kind::kDateTime;
    const std::string quoted = engine == Engine::kSqlite ? "quote(" + c.column_name + ")"
                               : text ? "quote_nullable(" + c.column_name + "::text)"
                                      : "coalesce(" + c.column_name + "::text, 'NULL')";
    all += (all.empty() ? "" : " || '|' || ") + quoted;
  }
  return "SELECT " + all + " FROM " + d.table;
}

// A note of DYS017 whose NDQMZ, NTXL, NTXX, NTXJE and NTXQ are given, copied
// into DYS017LS: what the history row holds, or why it is refused.
struct NoteCase {
  const char* name;
  // NDQMZ, NTXL, NTXX, NTXJE, NTXQ as SQL literals, stored as written.
  const char* live[5];
  // NDQMZ, NTXL, NTXX, NTXJE of the history row, quoted; empty when refused.
  std::vector<std::string> carried;
  std::string refusal = "";
};

class ColumnMappingTest : public testing::SchemaDatabaseTest {
 protected:
  void SetUp() override {
    // The schema's tables, of which the note tables are made again with loose types.
    OpenDatabase("");
    std::string tables;
    for (const char* name : {"d_ys007_dys017", "d_ys007_dys017ls", "d_ys007_dys018", "d_ys007_dys018ls"}) {
      tables += "DROP TABLE " + Definition(name).table + "; " + testing::UntypedTable(engine(), Definition(name));
    }
    Exec(*db_, tables);
    sqlca_ = std::make_unique<Transaction>(*db_);
  }

  const RowSetDefinition& Definition(const char* name) {
    const RowSetDefinition* d = catalogue_->Find(name);
    EXPECT_NE(d, nullptr) << name;
    return *d;
  }

  // Reads the live rows, copies rows 1..count into the history row set and
  // saves it; the copy's status.
  Status CopyAndSave(const char* live_name, const char* history_name, std::int64_t count) {
    RowSet live(Definition(live_name)), history(Definition(history_name));
    live.SetTransObject(*sqlca_);
    history.SetTransObject(*sqlca_);
    const Value company[] = {Value::Text("01")};
    EXPECT_TRUE(live.Retrieve(company).ok());
    EXPECT_TRUE(history.Retrieve({}).ok());
    Status copied = live.RowsCopy(1, count, Buffer::kPrimary, history, 1, Buffer::kPrimary);
    EXPECT_EQ(history.Update(), 1);
    EXPECT_TRUE(sqlca_->Commit().ok());
    return copied;
  }

  // Copies the note of `c` and checks the history row or the refusal.
  void ExpectCarried(const NoteCase& c) {
    SCOPED_TRACE(c.name);
    Exec(*db_, "DELETE FROM DYS017; DELETE FROM DYS017LS;");
    Exec(*db_, std::string("INSERT INTO DYS017 VALUES ('01', 'K1', '客户', 'F1', 'P1', ") + c.live[0] + ", " +
                   c.live[1] + ", " + c.live[2] + ", " + c.live[3] + ", '2025-03-04 05:06:07.5', 'op', "
                   "'2025-03-01', '02', 17, " + c.live[4] + ");");

    Status copied = CopyAndSave("d_ys007_dys017", "d_ys007_dys017ls", 1);

    std::vector<std::string> history = Column(*db_, QuotedColumns(engine(), Definition("d_ys007_dys017ls")));
    if (c.carried.empty()) {
      EXPECT_EQ(copied.code(), Status::Code::kBadData) << copied.message();
      EXPECT_THAT(copied.message(), HasSubstr(c.refusal));
      EXPECT_TRUE(history.empty());
      return;
    }
    ASSERT_TRUE(copied.ok()) << copied.message();
    // A PostgreSQL timestamp shows its time of day.
    const std::string dpzrq = sqlite() ? "'2025-03-01'" : "'2025-03-01 00:00:00'";
    // The history's own columns dtxq, bdxpj and nll stay empty; the columns
    // behind them carry their values as stored, in their own places.
    EXPECT_EQ(history, std::vector<std::string>{"'01'|'K1'|'客户'|'F1'|'P1'|" + c.carried[0] + "|NULL|" +
                                                c.carried[1] + "|" + c.carried[2] + "|" + c.carried[3] +
                                                "|NULL|NULL|'2025-03-04 05:06:07.5'|'op'|" + dpzrq + "|'02'|17"});
  }

  std::unique_ptr<Transaction> sqlca_;
};

INSTANTIATE_TEST_SUITE_P(Engines, ColumnMappingTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

// Values that only a column without a declared type holds, which PostgreSQL has not.
class SqliteColumnMappingTest : public ColumnMappingTest {};

INSTANTIATE_TEST_SUITE_P(SqliteOnly, SqliteColumnMappingTest, ::testing::Values(Engine::kSqlite),
                         testing::EngineTestName);

TEST_P(ColumnMappingTest, NotesCarryEveryValueExactlyOrNotAtAll) {
  // A failure shows a value as stored: a PostgreSQL numeric is read as its text.
  const std::string rate = sqlite() ? "2.5" : "'2.5'";
  const NoteCase cases[] = {
      {"decimals at their scale, an integer as digits", {"'1234.5'", "7", "12", "0.1", "NULL"},
       {"'1234.50'", "'7'", "'12.00'", "'0.10'"}},
      {"numbers stored as text or as a real", {"'-0.05'", "'12'", "1e3", "'99.990'", "NULL"},
       {"'-0.05'", "'12'", "'1000.00'", "'99.99'"}},
      {"nulls stay null", {"NULL", "NULL", "NULL", "NULL", "NULL"}, {"NULL", "NULL", "NULL", "NULL"}},
      {"the longest texts that fit", {"NULL", "-9", "'12345678901.5'", "NULL", "NULL"},
       {"NULL", "'-9'", "'12345678901.50'", "NULL"}},
      {"a rate of three digits", {"1", "123", "1", "1", "NULL"}, {},
       "ntxl 123 takes 3 bytes as text, more than DYS017LS.NTXL char(2) holds"},
      {"a negative rate of two digits", {"1", "-10", "1", "1", "NULL"}, {}, "takes 3 bytes"},
      {"interest too long for char(14)", {"1", "1", "'123456789012.5'", "1", "NULL"}, {},
       "ntxx 123456789012.5 takes 15 bytes"},
      {"discount days the history has no column for", {"1", "1", "1", "1", "30"}, {},
       "ntxq holds 30, and DYS017LS has no column for it"},
      {"more places than the scale", {"'12.345'", "1", "1", "1", "NULL"}, {}, "12.345 has more than 2 places"},
      {"a rate that is no integer", {"1", "2.5", "1", "1", "NULL"}, {}, "ntxl: " + rate + " is not a 32-bit integer"},
  };
  for (const NoteCase& c : cases) ExpectCarried(c);
}

TEST_P(SqliteColumnMappingTest, AnAmountThatIsNoNumberIsRefused) {
  ExpectCarried(
      {"an amount that is no number", {"'abc'", "1", "1", "1", "NULL"}, {}, "ndqmz: 'abc' is not a decimal number"});
}

TEST_P(ColumnMappingTest, EndorsedNotesCarryTheirColumnsByNameNotByPlace) {
  Exec(*db_, "INSERT INTO DYS018 VALUES ('01', 'K1', '客户', 'F1', 'P1', 'holder', 'bank', 'payee', "
             "'2025-03-04 05:06:07', 'op');");

  ASSERT_TRUE(CopyAndSave("d_ys007_dys018", "d_ys007_dys018ls", 1).ok());

  EXPECT_EQ(Column(*db_, QuotedColumns(engine(), Definition("d_ys007_dys018ls"))),
            std::vector<std::string>{
                "'01'|'K1'|'客户'|'F1'|'P1'|'holder'|'bank'|NULL|NULL|'payee'|'2025-03-04 05:06:07'|'op'"});
}

TEST_P(ColumnMappingTest, ARefusedRowCopiesNoneOfItsRange) {
  Exec(*db_, "INSERT INTO DYS017 (CGSH, CPJH, NTXL, NTXQ) VALUES ('01', 'P1', 1, NULL), ('01', 'P2', 1, 5);");

  Status copied = CopyAndSave("d_ys007_dys017", "d_ys007_dys017ls", 2);

  EXPECT_EQ(copied.code(), Status::Code::kBadData);
  EXPECT_EQ(testing::Scalar(*db_, "SELECT count(*) FROM DYS017LS"), 0);
}

TEST(ColumnMappingLayoutTest, RefusesLayoutsItCannotCarry) {
  const std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  auto definition = [&](const char* name) { return *catalogue->Find(name); };
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::function<void(RowSetDefinition&)> change;  // made to a copy of `to`
    const char* refusal;                             // nullptr: accepted
  };
  auto column = [](RowSetDefinition& d, const char* name) -> ColumnDefinition& {
    return d.columns[*d.ColumnIndex(name)];
  };
  const Case cases[] = {
      {"notes into their history", "d_ys007_dys017", "d_ys007_dys017ls", [](RowSetDefinition&) {}, nullptr},
      {"endorsed notes into their history", "d_ys007_dys018", "d_ys007_dys018ls", [](RowSetDefinition&) {}, nullptr},
      {"a key of another length", "d_ys007_dys017", "d_ys007_dys017ls",
       [&](RowSetDefinition& d) { column(d, "cpjh").type = ColumnType::Char(12); }, "do not have the same key"},
      {"a key column less", "d_ys007_dys017", "d_ys007_dys017ls",
       [&](RowSetDefinition& d) { column(d, "cpjh").key = false; }, "do not have the same key"},
      {"a date into an integer", "d_ys007_dys017", "d_ys007_dys017ls",
       [&](RowSetDefinition& d) { column(d, "dczrq").type = ColumnType::Integer(); },
       "dczrq is datetime in d_ys007_dys017 and integer in d_ys007_dys017ls, which cannot be carried over"},
      {"a text into a decimal", "d_ys007_dys017", "d_ys007_dys017ls",
       [&](RowSetDefinition& d) { column(d, "cfph").type = ColumnType::Decimal(2); }, "cfph is char(18)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowSetDefinition to = definition(c.to);
    c.change(to);

    Result<ColumnMapping> mapping = ColumnMapping::Between(definition(c.from), to);

    if (c.refusal == nullptr) {
      EXPECT_TRUE(mapping.ok()) << mapping.status().message();
    } else {
      EXPECT_EQ(mapping.status().code(), Status::Code::kInvalidArgument);
      EXPECT_THAT(mapping.status().message(), HasSubstr(c.refusal));
    }
  }
}

// A real carried into a column of text was rounded to its column's places
// first, so that 0.001 became '0.00': a real is carried as the shortest
// decimal that gives it back, and refused when that has more places.
TEST(ColumnMappingRealTest, ARealCarriesAsTheShortestDecimalThatGivesItBack) {
  const std::unique_ptr<Catalogue> catalogue = testing::LoadBuiltInCatalogue();
  ASSERT_TRUE(catalogue);
  const RowSetDefinition& history = *catalogue->Find("d_ys007_dys017ls");
  struct Case {
    double ndqmz;
    int places;           // of DYS017.NDQMZ
    const char* carried;  // DYS017LS.NDQMZ, or nullptr: refused
    const char* refusal = "";
  };
  const Case cases[] = {
      {0.001, 2, nullptr, "ndqmz: 0.001 has more than 2 places"},
      {1.005, 2, nullptr, "ndqmz: 1.005 has more than 2 places"},
      {12.345, 2, nullptr, "ndqmz: 12.345 has more than 2 places"},
      {0.1 + 0.2, 2, nullptr, "ndqmz: 0.30000000000000004 has more than 2 places"},
      {0.125, 2, nullptr, "ndqmz: 0.125 has more than 2 places"},
      {1e-30, 2, nullptr, "ndqmz: '1e-30' cannot be held exactly as a decimal number"},
      {0.125, 3, "0.125"},
      {12.345, 3, "12.345"},
      {0.1, 2, "0.10"},
      {0.1, 4, "0.1000"},
      {0.3, 2, "0.30"},
      {-2.5, 2, "-2.50"},
      {99999999999999.99, 2, "99999999999999.98"},  // stored as 99999999999999.984375
      {12345678901234.56, 2, "12345678901234.56"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ndqmz) + " at " + std::to_string(c.places) + " places");
    RowSetDefinition live = *catalogue->Find("d_ys007_dys017");
    live.columns[*live.ColumnIndex("ndqmz")].type = ColumnType::Decimal(c.places);
    Result<ColumnMapping> mapping = ColumnMapping::Between(live, history);
    ASSERT_TRUE(mapping.ok()) << mapping.status().message();
    Row::Builder builder(live.columns.size());
    for (const ColumnDefinition& column : live.columns) {
      builder.Add(column.name == "cgsh"    ? StoredValue::Text("01")
                  : column.name == "cpjh"  ? StoredValue::Text("P1")
                  : column.name == "ndqmz" ? StoredValue::Real(c.ndqmz)
                                           : StoredValue::Null());
    }
    const SharedRow row = builder.Build();

    Result<SharedRow> carried = mapping->Carry(*row);

    if (c.carried == nullptr) {
      EXPECT_EQ(carried.status().code(), Status::Code::kBadData);
      EXPECT_THAT(carried.status().message(), HasSubstr(c.refusal));
    } else {
      ASSERT_TRUE(carried.ok()) << carried.status().message();
      EXPECT_EQ((*carried)->at(*history.ColumnIndex("ndqmz")).bytes(), c.carried);
    }
  }
}

}  // namespace
}  // namespace ys007
