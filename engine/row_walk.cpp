/*
 * Moves the rows of a live row set whose accounting period passes a cut-off test into its history,
 * one row at a time. ReadAndWalkPair binds and reads the row sets, lets WalkRows copy and mark,
 * then passes on the rows kept back. Saving is left to the caller.
 */
#include "engine/row_walk.h"

#include <array>
#include <string>

#include "platform/values/message_text.h"
#include "platform/values/runtime_error.h"

namespace ys007 {
namespace {

// "CGSH='01', CPJH='P2507001'": the key columns of `row` as read.
std::string KeyOf(RowSet& row_set, std::int64_t row) {
  std::string key;
  for (const ColumnDefinition& c : row_set.definition().columns) {
    if (!c.key) continue;
    Result<Value> value = row_set.TryGetItem(row, c.name);
    // An unreadable key value is named as such, so the row can still be reported.
    key += (key.empty() ? "" : ", ") + c.column_name + "=" + (value.ok() ? ValueForMessage(*value) : "(unreadable)");
  }
  return key;
}

}  // namespace

std::vector<KeptBackRow> WalkRows(PairMove& pair, std::string_view date_column, HostApplication& host,
                                  const Value& company, const CutOffTest& moves, RunObserver& observer) {
  RowSet& live = pair.live();
  const RowSetDefinition& definition = live.definition();
  std::optional<std::size_t> column = definition.ColumnIndex(date_column);
  if (!column || definition.columns[*column].type.kind() != ColumnType::Kind::kDateTime) {
    throw RuntimeError(definition.name + ": no datetime column named '" + std::string(date_column) + "'");
  }
  std::vector<KeptBackRow> kept_back;
  auto keep_back = [&](std::int64_t row, std::string reason) {
    kept_back.push_back({definition.table, KeyOf(live, row), std::move(reason)});
  };

  std::int64_t ll_row = live.RowCount();
  // Fixed, while ll_row shrinks with each move. Of 3 rows with row 2 moved, the third is met at i
  // = 2 with ll_row = 2, and 1 + (3 - 2) = 2 rows count as examined before it.
  const std::int64_t read = ll_row;
  for (std::int64_t i = 1; i <= ll_row; ++i) {
    // Rows examined so far: those kept in the primary buffer before this one and those moved out.
    observer.RowsExamined(definition.table, i - 1 + (read - ll_row), read);
    // Stays null for a null or unreadable date; the host and the test are still asked.
    Value ld_pzrq = Value::Null(ValueKind::kDate);
    Result<Value> ldt_pzrq = live.TryGetItem(i, date_column);
    if (!ldt_pzrq.ok()) {
      keep_back(i, std::string(date_column) + " " + ldt_pzrq.status().message() +
                       ", so its accounting period is unknown");
    } else if (!ldt_pzrq->is_null()) {
      ld_pzrq = Value::FromDate(ldt_pzrq->date_time().date());
    }
    if (!moves(PeriodOfDate(host, company, ld_pzrq))) continue;

    Status copied = pair.Copy(i, i);
    // Bad data concerns this row alone, so the walk goes on; another copy failure ends it by
    // exception.
    if (copied.code() == Status::Code::kBadData) {
      keep_back(i, copied.message());
      continue;
    }
    if (!copied.ok()) throw RuntimeError(copied.message());
    pair.Mark(i, i);
    // The next row has taken this row's number.
    --i;
    --ll_row;
  }
  // Reports completion, which the loop's calls, made before each row, never reach.
  observer.RowsExamined(definition.table, read, read);
  return kept_back;
}

void ReadAndWalkPair(ArchiveControls& window, HostApplication& host, const Value& company, PairMove& pair,
                     std::string_view date_column, const CutOffTest& moves, RunObserver& observer,
                     HistoryRead history_read) {
  Transaction& sqlca = host.sqlca();
  RowSet& live = pair.live();
  RowSet& history = pair.history();
  live.SetTransObject(sqlca);
  std::array<Value, 1> arguments = {company};
  // The walk reads the date of every row, and nothing else of a row that stays.
  live.FetchWithKeys(date_column);
  live.Retrieve(arguments).IgnoreError();
  if (history_read == HistoryRead::kHere) {
    history.SetTransObject(sqlca);
    history.Retrieve({}).IgnoreError();
  }

  std::vector<KeptBackRow> kept_back = WalkRows(pair, date_column, host, company, moves, observer);
  // Reached only when the walk returns; a RuntimeError from it leaves nothing reported here.
  for (const KeptBackRow& k : kept_back) observer.RowKeptBack(k.table, k.key, k.reason);
  // Appended, since one run walks several pairs; RunArchive clears the list at its start.
  window.kept_back.insert(window.kept_back.end(), kept_back.begin(), kept_back.end());
}

}  // namespace ys007
