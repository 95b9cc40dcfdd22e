#include "engine/period_read.h"

#include "platform/column_type.h"
#include "platform/stored_value_conversion.h"

namespace ys007 {

Result<Value> ReadCurrentYear(Transaction& sqlca, const Value& company) {
  StoredValue bound = company.is_null() ? StoredValue::Null() : StoredValue::Text(company.text());
  std::optional<SharedRow> row = sqlca.SelectInto("SELECT cdqkjn FROM dzz001 WHERE cgsh = ?", {&bound, 1});
  if (sqlca.sqlcode() == 100) {
    return Status::NotFound("company " + (company.is_null() ? std::string("(null)") : company.text()) +
                            " has no row in dzz001, so its current accounting year is unknown");
  }
  if (sqlca.sqlcode() != 0 || !row) {
    return Status::DatabaseError("reading the current accounting year: " + sqlca.sqlerrtext(), sqlca.sqldbcode());
  }
  // dzz001 may come from another tool that stores the year as a number.
  return ToValue((*row)->at(0), ColumnType::Char(4));
}

}  // namespace ys007
