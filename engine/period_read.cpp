#include "engine/period_read.h"

#include <string>

#include "platform/column_type.h"
#include "platform/message_text.h"
#include "platform/stored_value_conversion.h"

namespace ys007 {
namespace {

// `select` names one column of dzz001; `what` says in words what it holds.
Result<Value> ReadLedgerParameter(Transaction& sqlca, const Value& company, const char* select,
                                  const ColumnType& type, const std::string& what) {
  StoredValue bound = company.is_null() ? StoredValue::Null() : StoredValue::Text(company.text());
  std::optional<SharedRow> row = sqlca.SelectInto(select, {&bound, 1});
  if (sqlca.sqlcode() == 100) {
    return Status::NotFound("company " + (company.is_null() ? std::string("(null)") : QuotedForMessage(company.text())) +
                            " has no row in dzz001, so its " + what + " is unknown");
  }
  if (sqlca.sqlcode() != 0 || !row) {
    return Status::DatabaseError("reading the " + what + ": " + sqlca.sqlerrtext(), sqlca.sqldbcode());
  }
  // dzz001 may come from another tool that stores the period as numbers.
  return ToValue((*row)->at(0), type);
}

}  // namespace

Result<Value> ReadCurrentYear(Transaction& sqlca, const Value& company) {
  return ReadLedgerParameter(sqlca, company, "SELECT cdqkjn FROM dzz001 WHERE cgsh = ?", ColumnType::Char(4),
                             "current accounting year");
}

Result<Value> ReadCurrentMonth(Transaction& sqlca, const Value& company) {
  return ReadLedgerParameter(sqlca, company, "SELECT cdqkjy FROM dzz001 WHERE cgsh = ?", ColumnType::Char(2),
                             "current accounting month");
}

}  // namespace ys007
