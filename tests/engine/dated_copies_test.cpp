// The copies of DYS017 into DYS017LS as the statements of the dated pairs
// make them, value by value against the row path's copy of the same stored
// value, on each engine, with the live table as the schema declares it and
// as another tool may have made it.

#include "engine/server_side/dated_copies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/data/column_mapping.h"
#include "platform/data/statement_builder.h"
#include "platform/data/transaction.h"
#include "platform/values/date_time.h"
#include "platform/values/stored_value_conversion.h"
#include "tests/support/schema_database.h"
#include "tests/support/sql.h"

namespace ys007 {
namespace {

using testing::Exec;

class DatedCopiesTest : public testing::SchemaDatabaseTest {
 protected:
  void SetUp() override { OpenDatabase(""); }

  // The one row `sql` reads, as stored.
  std::optional<SharedRow> OneRow(const std::string& sql) {
    Result<Statement*> statement = db_->Prepare(sql);
    EXPECT_TRUE(statement.ok()) << sql << ": " << statement.status().message();
    if (!statement.ok()) return std::nullopt;
    std::optional<SharedRow> found;
    Status read = (*statement)->Query({}, [&found](SharedRow row) { found = std::move(row); });
    EXPECT_TRUE(read.ok()) << sql << ": " << read.message();
    return found;
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, DatedCopiesTest, ::testing::ValuesIn(testing::kEngines), testing::EngineTestName);

TEST_P(DatedCopiesTest, WhatTheStatementsCopyIsTheRowPathsCopy) {
  // One figure of a note, the others null. Where the statements take the row
  // (y), each value they write is the row path's; where they leave it (n),
  // the walk meets it, whether the row path converts it or keeps it back;
  // '-': the column cannot hold the value. By table: SQLite as the schema
  // declares it, SQLite without types, PostgreSQL as declared, PostgreSQL
  // with numeric of any scale.
  struct Case {
    const char* column;
    const char* value;
    const char* taken;  // four of y, n, -
  };
  const Case cases[] = {
      {"NDQMZ", "NULL", "yyyy"},
      {"NDQMZ", "100", "yyyy"},
      {"NDQMZ", "-7", "yyyy"},
      {"NDQMZ", "0", "yyyy"},
      {"NDQMZ", "'1234.50'", "ynyy"},  // a real, a text on SQLite
      {"NDQMZ", "'1.500'", "ynyy"},    // trailing zeros
      {"NDQMZ", "1.005", "nnyn"},      // a place too many, but where numeric(18,2) rounds it
      {"NDQMZ", "0.1", "yyyy"},
      {"NDQMZ", "-0.05", "yyyy"},
      {"NDQMZ", "-0.0", "yyyy"},                   // printf would sign it
      {"NDQMZ", "0.1 + 0.2", "nnyy"},              // an SQLite real beyond 2 places
      {"NDQMZ", "2.675", "nnyn"},                  // its double is below it: printf rounds it down
      {"NDQMZ", "1e12", "yyyy"},
      {"NDQMZ", "9999999999999.99", "yyyy"},       // the last of 15 digits
      {"NDQMZ", "10000000000000.5", "nnyy"},       // 16 digits: an SQLite real is left
      {"NDQMZ", "9999999999999999", "yyyy"},       // 18 digits with its places
      {"NDQMZ", "-9999999999999999", "yyyy"},
      {"NDQMZ", "10000000000000000", "nn-n"},      // 19
      {"NDQMZ", "-9999999999999999.99", "nnyy"},
      {"NDQMZ", "12345678901234567890", "nn-n"},   // beyond 18 digits
      {"NDQMZ", "'abc'", "nn--"},
      {"NTXL", "25", "yyyy"},
      {"NTXL", "-5", "yyyy"},
      {"NTXL", "123", "nnnn"},   // three bytes for two
      {"NTXL", "-10", "nnnn"},
      {"NTXL", "2.0", "ynyy"},   // an integer where the column says so
      {"NTXL", "2.5", "nnyn"},   // where an integer column rounds it
      {"NTXL", "'x'", "nn--"},
      {"NTXX", "99999999999", "yyyy"},       // fourteen bytes with its places
      {"NTXX", "999999999999", "nnnn"},      // fifteen
      {"NTXX", "12345678901.23", "yyyy"},
      {"NTXX", "1234567890.5", "yyyy"},
      {"NTXX", "123456789012.34", "nnnn"},
      {"NTXQ", "30", "nnnn"},  // DYS017LS has no column for it
  };
  const RowSetDefinition& live = *catalogue_->Find("d_ys007_dys017");
  const RowSetDefinition& history = *catalogue_->Find("d_ys007_dys017ls");
  Result<ColumnMapping> mapping = ColumnMapping::Between(live, history);
  ASSERT_TRUE(mapping.ok()) << mapping.status().message();
  const std::string address = sqlite() ? "rowid" : "ctid";

  for (const bool declared : {true, false}) {
    SCOPED_TRACE(declared ? "as declared" : "without types");
    if (!declared) {
      Exec(*db_, "DROP TABLE DYS017; DROP TABLE DYS017LS; " + testing::UntypedTable(engine(), live) +
                     testing::UntypedTable(engine(), history));
    }
    Exec(*db_, "DELETE FROM DYS017;");
    const std::size_t taken_at = (sqlite() ? 0 : 2) + (declared ? 0 : 1);
    // Keys of their own in each table, so that no statement prepared before is taken for another table's.
    const std::string key = declared ? "C" : "U";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      if (cases[i].taken[taken_at] == '-') continue;
      Exec(*db_, "INSERT INTO DYS017 (CGSH, CPJH, " + std::string(cases[i].column) + ", DCZRQ, CCZR) VALUES ('01', '" +
                     key + std::to_string(i) + "', " + cases[i].value + ", '2024-01-01 00:00:00', 'op');");
    }
    Transaction sqlca(*db_);
    Result<DeclaredTypes> live_types = sqlca.DeclaredTypes(live.update_table);
    Result<DeclaredTypes> history_types = sqlca.DeclaredTypes(history.update_table);
    ASSERT_TRUE(live_types.ok() && history_types.ok());
    const ServerPair pair{address, &live, &history, *live_types, *history_types, {}, {}};
    const std::optional<DatedCopy> copy = CopyOf(pair);
    ASSERT_TRUE(copy);
    std::string copied;
    for (const std::string& value : copy->values) copied += value + ", ";
    copied += "CASE WHEN " + copy->exact + " THEN 1 ELSE 0 END";

    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      if (c.taken[taken_at] == '-') continue;
      SCOPED_TRACE(std::string(c.column) + " " + c.value);
      const std::string row = " FROM DYS017 WHERE CPJH = '" + key + std::to_string(i) + "'";
      std::optional<SharedRow> read = OneRow("SELECT " + SelectList(live, {}) + row);
      std::optional<SharedRow> made = OneRow("SELECT " + copied + row);
      ASSERT_TRUE(read && made);
      const StoredValue exact = (*made)->at(copy->values.size());
      ASSERT_EQ(exact.kind(), StoredValue::Kind::kInteger);
      EXPECT_EQ(exact.integer(), c.taken[taken_at] == 'y' ? 1 : 0);
      Result<SharedRow> carried = mapping->Carry(**read);
      if (!carried.ok()) {
        EXPECT_EQ(exact.integer(), 0) << "the row path keeps it back: " << carried.status().message();
        continue;
      }
      if (exact.integer() == 0) continue;
      for (std::size_t t = 0; t < history.columns.size(); ++t) {
        EXPECT_EQ(StoredValueForMessage((*made)->at(t)), StoredValueForMessage((*carried)->at(t)))
            << history.columns[t].name;
        EXPECT_EQ((*made)->at(t).kind(), (*carried)->at(t).kind()) << history.columns[t].name;
      }
    }
  }
}

TEST_P(DatedCopiesTest, TheStatementsTakeADateExactlyWhereTheProgramReadsOneOfAnotherYear) {
  // Stored dates, each against the program's reading of it (DateTime::Parse,
  // whose year the calendar writes with four digits), for current years
  // within the calendar and at its ends.
  std::vector<std::string> dates = {
      "NULL", "'2025-06-30 12:00:00'", "'2026-06-30 12:00:00'", "'2025-12-31 23:59:59.999999'",
      "'2026-01-01 00:00:00'", "'2026-12-31 23:59:59.999999'", "'2027-01-01 00:00:00'", "'0001-01-01 00:00:00'",
      "'9999-12-31 23:59:59.999999'", "'9998-06-30 00:00:00'", "'2024-02-29 10:00:00'", "'2000-02-29 00:00:00'"};
  if (sqlite()) {
    for (const char* text :
         {"'2025-13-01'", "'2025-02-29'", "'1900-02-29'", "'2025-06-31'", "'2025-00-10'", "'2025-06-00'",
          "'2025-06-30T10:00:00'", "'2025-06-30t10:00:00'", "'2025-06-30 10:00'", "'2025-06-30'", "'2025-6-30'",
          "20250630", "2025.5", "' 2025-06-30'", "'2025-06-30 '", "'2025-06-30 10:00:00.1234567'",
          "'2026-06-30 10:00:00.000001'", "'2025-06-30 24:00:00'", "'2025-06-30 10:60'", "'2025-06-30 10:00:60'",
          "'2025-06-30 10:00:00.'", "'2025-06-30 10:00:00.5x'", "'2025-06-30 10:00:'", "'2025-06-30 10:0'",
          "'0000-06-30'", "'2025-06-30 10:00:00Z'", "'２０２５-06-30'", "X'323032352D30362D3330'",
          "'2025-06-30' || char(0) || 'x'", "'2025-06-30 10:00:00.1' || char(0)", "'2025-06-30 10:00:00.12'",
          "'2025-06-30 29:00:00'", "'2025-06-30 19:59:59'", "'2025-19-01'", "'2025-06-39'", "'2025-06-30T10:00'",
          "'2025-06-30 10:00:0'", "'2024-02-30'", "'2025-04-31 00:00'", "'2025-02-29 10:00:00'",
          "'2025-04-31 00:00:00'", "'1900-02-29 00:00:00'", "'2000-02-29 23:59:59'", "'0000-06-30 10:00:00'",
          "'2025-13-01 00:00:00'", "'2025-06-30 23:59:60'", "'2025-12-31 24:00:00'", "'2025-06-30 10:00:00 '"}) {
      dates.emplace_back(text);
    }
  } else {
    for (const char* text : {"'infinity'", "'-infinity'", "'0044-03-15 00:00:00 BC'", "'10000-01-01 00:00:00'"}) {
      dates.emplace_back(text);
    }
  }
  for (std::size_t i = 0; i < dates.size(); ++i) {
    Exec(*db_, "INSERT INTO DYS009 (CGSH, DRQ, CKHDM, CHPPJH, CYPJH) VALUES ('01', " + dates[i] + ", 'K', 'B" +
                   std::to_string(i) + "', 'Y');");
  }
  Transaction sqlca(*db_);
  Result<DeclaredTypes> types = sqlca.DeclaredTypes("DYS009");
  ASSERT_TRUE(types.ok());
  const std::string address = sqlite() ? "rowid" : "ctid";
  for (const char* year : {"2026", "9999", "0000", "2000"}) {
    SCOPED_TRACE(std::string("current year ") + year);
    const std::optional<std::string> condition = OfAnotherYear(address, "DRQ", DeclaredTypeIn(*types, "DRQ"), year);
    ASSERT_TRUE(condition);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < dates.size(); ++i) {
      SCOPED_TRACE(dates[i]);
      std::optional<SharedRow> row = OneRow("SELECT DRQ, CASE WHEN " + *condition + " THEN 1 ELSE 0 END FROM DYS009 "
                                            "WHERE CHPPJH = 'B" + std::to_string(i) + "'");
      ASSERT_TRUE(row);
      const StoredValue stored = (*row)->at(0);
      bool of_another_year = false;
      if (stored.kind() == StoredValue::Kind::kText) {
        Result<DateTime> read = DateTime::Parse(stored.bytes());
        of_another_year = read.ok() && read->date().ToString().substr(0, 4) != year;
      }
      EXPECT_EQ((*row)->at(1).integer(), of_another_year ? 1 : 0) << StoredValueForMessage(stored);
      taken += of_another_year ? 1 : 0;
    }
    EXPECT_GT(taken, 5u);
  }
}

}  // namespace
}  // namespace ys007
