/*
 * Runs SQL for tests and reports failures to GoogleTest instead of returning them. Column and
 * Scalar prepare a statement and collect values in a row callback, while Exec hands over a whole
 * script.
 */
#include "tests/support/sql.h"

#include <gtest/gtest.h>

namespace ys007::testing {

std::vector<std::string> Column(Connection& db, std::string_view sql) {
  std::vector<std::string> out;
  Result<Statement*> statement = db.Prepare(sql);
  EXPECT_TRUE(statement.ok()) << statement.status().message();
  // EXPECT_TRUE does not leave the function, so this return guards the dereference below.
  if (!statement.ok()) return out;
  Status s = (*statement)->Query({}, [&out](SharedRow row) {
    StoredValue v = row->at(0);
    switch (v.kind()) {
      case StoredValue::Kind::kNull: out.push_back("NULL"); break;
      case StoredValue::Kind::kInteger: out.push_back(std::to_string(v.integer())); break;
      // std::to_string writes six decimals, so 0.5 becomes "0.500000".
      case StoredValue::Kind::kReal: out.push_back(std::to_string(v.real())); break;
      default: out.emplace_back(v.bytes()); break;
    }
  });
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

std::int64_t Scalar(Connection& db, std::string_view sql) {
  std::int64_t value = -1;
  Result<Statement*> statement = db.Prepare(sql);
  EXPECT_TRUE(statement.ok()) << statement.status().message();
  if (!statement.ok()) return value;
  Status s = (*statement)->Query({}, [&value](SharedRow row) {
    if (row->at(0).kind() == StoredValue::Kind::kInteger) value = row->at(0).integer();
  });
  EXPECT_TRUE(s.ok()) << s.message();
  return value;
}

void Exec(Connection& db, std::string_view sql) {
  Status s = db.ExecuteScript(sql);
  // ASSERT_TRUE returns from Exec alone; the caller carries on unless it checks for a fatal
  // failure.
  ASSERT_TRUE(s.ok()) << s.message();
}

}  // namespace ys007::testing
