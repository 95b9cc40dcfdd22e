/*
 * Carries dependants along with their parents and reports trouble through the caller's SaveRule
 * instead of a return value. A step binds its row sets first, then calls MoveDependants once per
 * parent, which reads, copies and marks in that order, and saves last.
 */
#include "engine/dependant_rows.h"

#include <cstdint>
#include <vector>

namespace ys007 {

void BindAndRead(RowSet& row_set, Transaction& sqlca, std::span<const Value> arguments, SaveRule& saves) {
  row_set.SetTransObject(sqlca);
  if (!row_set.Retrieve(arguments).ok()) saves.Fail();
}

void BindEmpty(RowSet& row_set, Transaction& sqlca) {
  row_set.SetTransObject(sqlca);
  row_set.Reset();
}

void CopyIntoHistory(PairMove& pair, SaveRule& saves) {
  if (!pair.Copy(1, pair.live().RowCount()).ok()) saves.Fail();
}

void MoveDependants(PairMove& pair, std::span<const Value> parent_key, SaveRule& saves) {
  if (!pair.live().Retrieve(parent_key, RetrieveMode::kKeepDeletions).ok()) {
    // Without this parent's rows the parent would move alone: fail the step.
    saves.Fail();
    return;
  }
  CopyIntoHistory(pair, saves);
  // Runs even after a refused copy: the failed SaveRule, not this call, then keeps the deletions
  // from being saved.
  MarkForDeletion(pair);
}

std::vector<Value> LeadingTexts(RowSet& rows, std::string_view column) {
  std::vector<Value> texts;
  const std::int64_t count = rows.RowCount();
  for (std::int64_t i = 1; i <= count; ++i) {
    Result<Value> value = rows.TryGetItem(i, column);
    // Stopping, not skipping, keeps the list a prefix of the rows: 'A', unreadable, 'B' gives only
    // 'A'.
    if (!value.ok() || value->kind() != ValueKind::kText) break;
    texts.push_back(std::move(value).value());
  }
  return texts;
}

void AnnounceDependantReads(RowSet& live, RowSet& parents, std::string_view column, const Value& company,
                            const std::function<bool(const Value&)>& skip) {
  std::vector<std::vector<Value>> reads;
  for (Value& key : LeadingTexts(parents, column)) {
    // Asked once per key in row order, because a caller's skip may remember earlier keys.
    if (!skip || !skip(key)) reads.push_back({company, std::move(key)});
  }
  live.ReadAhead(reads);
}

void MarkForDeletion(PairMove& pair) { pair.Mark(1, pair.live().RowCount()); }

}  // namespace ys007
