/*
 * Reads one ledger column of dzz001 for a company and hands back its trimmed text if it passes the
 * check for a year or a month. The two public reads share one routine and differ only in the
 * LedgerParameter they pass, which ties the statement to its column type, wording and validity
 * test.
 */
#include "engine/period_read.h"

#include <string>

#include "platform/values/column_type.h"
#include "platform/values/message_text.h"
#include "platform/values/stored_value_conversion.h"

namespace ys007 {
namespace {

struct LedgerParameter {
  const char* select;
  const char* column;
  ColumnType type;
  const char* what;  // in words, for the messages
  bool (*valid)(std::string_view);
};

const LedgerParameter kYear{"SELECT cdqkjn FROM dzz001 WHERE cgsh = ?", "cdqkjn", ColumnType::Char(4),
                            "current accounting year", IsAccountingYear};
const LedgerParameter kMonth{"SELECT cdqkjy FROM dzz001 WHERE cgsh = ?", "cdqkjy", ColumnType::Char(2),
                             "current accounting month", IsAccountingMonth};

Result<Value> ReadLedgerParameter(Transaction& sqlca, const Value& company, const LedgerParameter& parameter) {
  // A null company is bound as NULL, which equals no cgsh, so the read ends in the not-found
  // branch below.
  StoredValue bound = company.is_null() ? StoredValue::Null() : StoredValue::Text(company.text());
  std::optional<SharedRow> row = sqlca.SelectInto(parameter.select, {&bound, 1});
  const std::string code = company.is_null() ? std::string("(null)") : QuotedForMessage(company.text());
  // Code 100 means no row was found; it is tested first because the next test would report it as a
  // database error.
  if (sqlca.sqlcode() == 100) {
    return Status::NotFound("company " + code + " has no row in dzz001, so its " + parameter.what + " is unknown");
  }
  if (sqlca.sqlcode() != 0 || !row) {
    return Status::DatabaseError(std::string("reading the ") + parameter.what + ": " + sqlca.sqlerrtext(),
                                 sqlca.sqldbcode());
  }
  // dzz001 may come from another tool that stores the period as numbers.
  Result<Value> value = ToValue((*row)->at(0), parameter.type);
  // A stored null is returned as a success, unchecked, so the caller must handle it.
  if (!value.ok() || value->is_null()) return value;
  const std::string_view text = WithoutTrailingBlanks(value->text());
  // Tested after trimming: '2024 ' passes as '2024', while '25' fails as a year.
  if (!parameter.valid(text)) {
    return Status::BadData(NoPeriodMessage(company.is_null() ? "" : company.text(), parameter.column,
                                           value->text()) + ", so nothing can be archived by it");
  }
  return Value::Text(std::string(text));
}

}  // namespace

Result<Value> ReadCurrentYear(Transaction& sqlca, const Value& company) {
  return ReadLedgerParameter(sqlca, company, kYear);
}

Result<Value> ReadCurrentMonth(Transaction& sqlca, const Value& company) {
  return ReadLedgerParameter(sqlca, company, kMonth);
}

}  // namespace ys007
