#include "engine/server_side/dated_in_server.h"

#include <array>
#include <optional>

#include "engine/accounting_period.h"
#include "engine/server_side/dated_copies.h"
#include "engine/server_side/server_pair.h"
#include "platform/data/row_mover.h"
#include "platform/data/set_move.h"

namespace ys007 {
namespace {

// The transaction's observer, told the rows moved in the database with the
// first save line of each of the two tables.
class WithRowsMoved final : public TransactionObserver {
 public:
  WithRowsMoved(TransactionObserver& told, std::string_view live, std::string_view history, std::int64_t moved)
      : told_(told), live_(live), history_(history), moved_(moved) {}

  void RowsSaved(std::string_view table, std::int64_t deleted, std::int64_t inserted) override {
    if (!live_told_ && SameName(table, live_)) {
      deleted += moved_;
      live_told_ = true;
    } else if (!history_told_ && SameName(table, history_)) {
      inserted += moved_;
      history_told_ = true;
    }
    told_.RowsSaved(table, deleted, inserted);
  }
  void RowRead() override { told_.RowRead(); }
  void RowDeleted() override { told_.RowDeleted(); }
  void RowInserted() override { told_.RowInserted(); }

 private:
  TransactionObserver& told_;
  std::string_view live_, history_;
  std::int64_t moved_;
  bool live_told_ = false, history_told_ = false;
};

}  // namespace

DatedInServer::DatedInServer(HostApplication& host, const Value& company, const Value& current_year, PairMove& pair,
                             std::string_view date_column, SaveRule& saves)
    : sqlca_(host.sqlca()) {
  RowSet& live = pair.live();
  RowSet& history = pair.history();
  const RowSetDefinition& definition = live.definition();
  // A null current year moves nothing; a host of its own periods decides them itself.
  if (!host.PeriodsAreCalendarMonths() || current_year.is_null() || current_year.kind() != ValueKind::kText) return;
  if (!ServerMayMove(sqlca_, saves)) return;
  // A column that holds no date stops the walk before any row moves.
  const std::optional<std::size_t> column = definition.ColumnIndex(date_column);
  if (!column || definition.columns[*column].type.kind() != ColumnType::Kind::kDateTime) return;
  std::optional<ServerPair> addressed = AddressedPair(sqlca_, live, history, LayoutRule::kAddressesOnly);
  if (!addressed) return;
  std::optional<DatedCopy> copy = CopyOf(*addressed);
  if (!copy) return;
  const std::string& dated = definition.columns[*column].column_name;
  std::optional<std::string> of_another_year =
      OfAnotherYear(addressed->address, dated, DeclaredTypeIn(addressed->live_types, dated),
                    WithoutTrailingBlanks(current_year.text()));
  if (!of_another_year) return;
  const std::array<Value, 1> arguments = {company};
  std::optional<Condition> of_company = ExactFilter(sqlca_, *addressed, arguments);
  if (!of_company) return;
  // Any two rows of the company that share a key fail the row path's save,
  // whichever way each would go.
  if (KeysOf(sqlca_, live, *addressed, *of_company, saves) != Keys::kUnique) return;

  // The history is read as the row path reads it, before the copies.
  history.SetTransObject(sqlca_);
  history_read_ = HistoryRead::kReadAlready;
  if (!history.Retrieve({}).ok()) return;  // its save fails, as the row path's does

  // The copies' conditions before the date's: they leave a row at once (an
  // SQLite real, say) where the date's would be read through.
  SetMove move{addressed->live->update_table, addressed->history->update_table, copy->values, copy->into_columns,
               of_company->sql + (copy->exact.empty() ? "" : " AND " + copy->exact) + " AND " + *of_another_year,
               of_company->bound};
  move.from_expressions = true;
  Result<SetMoveCounts> counts = MoveWhere(sqlca_, addressed->address, move);
  if (counts.ok() && counts->undone) return;
  if (!counts.ok()) {
    sqlca_.observer().RowsSaved(addressed->live->update_table, 0, 0);
    FailStep(sqlca_, live, counts.status().WithContext(MovingInDatabase(*addressed)), saves);
    return;
  }
  if (!TellAndCheck(sqlca_, live, *addressed, *counts, saves, SavesTold::kWithTheRowSets)) return;
  moved_ = counts->deleted;
  live_table_ = addressed->live->update_table;
  history_table_ = addressed->history->update_table;
}

void DatedInServer::Save(PairMove& pair, SaveRule& saves) {
  if (moved_ == 0) {
    saves.Save(pair);
    return;
  }
  TransactionObserver& told = sqlca_.observer();
  WithRowsMoved with_moved(told, live_table_, history_table_, moved_);
  sqlca_.Observe(&with_moved);
  saves.Save(pair);
  sqlca_.Observe(&told);
}

}  // namespace ys007
