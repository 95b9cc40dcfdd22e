#include "engine/steps/voucher_archiving.h"

#include <string>

#include "engine/period_read.h"
#include "engine/row_walk.h"
#include "engine/save_rule.h"
#include "platform/values/char_comparison.h"
#include "platform/values/message_text.h"

namespace ys007 {
namespace {

// "5", "05" and "05 " are the same month; any other text is compared as it
// stands, trailing blanks aside.
Value TwoDigitMonth(const Value& month) {
  if (month.is_null() || month.kind() != ValueKind::kText) return month;
  const std::string text(WithoutTrailingBlanks(month.text()));
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return Value::Text("0" + text);
  return Value::Text(text);
}

// Ends the call when the current period could not be read.
void WithoutPeriod(ArchiveControls& window, Transaction& sqlca, const Status& failed) {
  // A read the database rejected is in sqlca's diagnostics already; a
  // company without a row, or with a period that is none, is no statement
  // failure, so it is noted here.
  if (failed.code() != Status::Code::kDatabaseError) sqlca.NoteFailure(failed);
  window.ib_cg = false;
}

constexpr PairRole kPairs[] = {PairRole::kVoucherHeaders, PairRole::kVoucherLines, PairRole::kVoucherLinks};

}  // namespace

void wf_ys007_006(ArchiveControls& window, HostApplication& host, const Value& company, RunObserver& observer) {
  Transaction& sqlca = host.sqlca();
  Result<Value> ls_dqkjn = ReadCurrentYear(sqlca, company);
  if (!ls_dqkjn.ok()) return WithoutPeriod(window, sqlca, ls_dqkjn.status());
  Result<Value> ls_dqkjy = ReadCurrentMonth(sqlca, company);
  if (!ls_dqkjy.ok()) return WithoutPeriod(window, sqlca, ls_dqkjy.status());
  if (ls_dqkjn->is_null() || ls_dqkjy->is_null()) {
    sqlca.Notice("company " + QuotedForMessage(company.is_null() ? "" : company.text()) +
                 " has no current accounting period (dzz001." + (ls_dqkjn->is_null() ? "cdqkjn" : "cdqkjy") +
                 " is null): no voucher is archived");
    window.ib_cg = false;
    return;
  }

  const Value current_year = *ls_dqkjn;
  const Value current_month = TwoDigitMonth(*ls_dqkjy);
  auto earlier_month = [&](const AccountingPeriod& p) {
    return CharsEqual(p.year, current_year) && Less(TwoDigitMonth(p.month), current_month);
  };
  std::vector<PairMove> pairs;
  for (PairRole role : kPairs) {
    const ArchiveControls::TablePair pair = window.Pair(role);
    pairs.emplace_back(pair.live, pair.history);
  }
  for (PairMove& pair : pairs) ReadAndWalkPair(window, host, company, pair, "dpzrq", earlier_month, observer);

  SaveRule saves;
  for (PairMove& pair : pairs) saves.Save(pair);
  window.ib_cg = saves.lb_cg();
}

}  // namespace ys007
