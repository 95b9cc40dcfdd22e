#include "platform/data/pair_move.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/batched_save.h"
#include "platform/data/row_address.h"
#include "platform/data/row_mover.h"
#include "platform/data/statement_builder.h"
#include "platform/values/char_comparison.h"

namespace ys007 {
namespace {

using DeclaredTypes = std::vector<std::pair<std::string, std::string>>;

}  // namespace

Status PairMove::Copy(std::int64_t start, std::int64_t end) {
  return live_.RowsCopy(start, end, Buffer::kPrimary, history_, 1, Buffer::kPrimary);
}

void PairMove::Mark(std::int64_t start, std::int64_t end) {
  live_.RowsMove(start, end, Buffer::kPrimary, live_, 1, Buffer::kDelete).IgnoreError();
}

Status PairMove::Transfer(std::int64_t start, std::int64_t end) {
  if (Status copied = Copy(start, end); !copied.ok()) return copied;
  Mark(start, end);
  return Status::Ok();
}

int PairMove::Save() {
  Result<RowSet::PendingSave> deletions = live_.BeginSave();
  if (!deletions.ok()) return live_.FinishSave(std::move(deletions));
  Result<RowSet::PendingSave> insertions = history_.BeginSave();
  if (!insertions.ok()) return history_.FinishSave(std::move(insertions));
  // A failed save leaves its rows pending as they were before it: a row
  // still marked moved would be counted and never sent by the next save,
  // whose transaction no longer holds what this one moved.
  Marked marked;
  const auto unmark = [](const std::vector<BufferedRow*>& rows) {
    for (BufferedRow* r : rows) r->stored = false;
  };
  Transaction* transaction = live_.transaction();
  if (transaction != nullptr && transaction == history_.transaction()) {
    if (Status moved = MoveInsideDatabase(*transaction, *deletions, *insertions, marked); !moved.ok()) {
      unmark(marked.live);
      unmark(marked.history);
      return live_.FinishSave(moved);
    }
  }
  if (live_.FinishSave(std::move(deletions)) != 1) {
    unmark(marked.live);
    unmark(marked.history);
    return -1;
  }
  // The live save has settled its rows (its delete buffer is gone): only
  // the history's can still be pending.
  const int saved = history_.FinishSave(std::move(insertions));
  if (saved != 1) unmark(marked.history);
  return saved;
}

std::optional<RowMove> PairMove::MoveInto(Transaction& transaction) {
  if (move_) return *move_;
  move_.emplace();
  RowMove move{live_.definition().update_table, history_.definition().update_table, {}, {}};
  // The copies are the live rows unchanged, so the two layouts are the same.
  for (std::size_t c : BuildInsert(history_.definition()).bound) {
    move.from_columns.push_back(live_.definition().columns[c].column_name);
    move.into_columns.push_back(history_.definition().columns[c].column_name);
  }
  // A column whose declared types differ between the pair may store a
  // bound value otherwise than a copied one (affinity, rounding, padding).
  Result<DeclaredTypes> from = transaction.DeclaredTypes(move.from_table);
  Result<DeclaredTypes> into = transaction.DeclaredTypes(move.into_table);
  if (!from.ok() || !into.ok() || from->empty() || into->empty()) return std::nullopt;
  for (std::size_t i = 0; i < move.from_columns.size(); ++i) {
    const std::string* a = DeclaredTypeIn(*from, move.from_columns[i]);
    const std::string* b = DeclaredTypeIn(*into, move.into_columns[i]);
    if (!a || !b || !SameName(*a, *b)) return std::nullopt;
  }
  // Every column of the history filled by the copy: nothing the database
  // generates for a copy can follow the order the copies go in.
  move.in_order = !std::all_of(into->begin(), into->end(), [&move](const auto& column) {
    return std::any_of(move.into_columns.begin(), move.into_columns.end(),
                       [&column](const std::string& name) { return SameName(name, column.first); });
  });
  move_.emplace(std::move(move));
  return *move_;
}

Status PairMove::MoveInsideDatabase(Transaction& transaction, RowSet::PendingSave& deletions,
                                    RowSet::PendingSave& insertions, Marked& marked) {
  const std::size_t at = live_.definition().columns.size();  // where a live row holds its address
  // The live rows to delete that carry their address, by the Row they hold.
  std::vector<std::pair<const Row*, BufferedRow*>> addressed;
  for (BufferedRow* r : deletions.deletions) {
    if (!r->stored && r->row->size() > at && !r->row->at(at).is_null()) addressed.emplace_back(r->row.get(), r);
  }
  if (addressed.empty()) return Status::Ok();
  std::stable_sort(addressed.begin(), addressed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto first_of = [&addressed](const Row* row) {
    return std::lower_bound(addressed.begin(), addressed.end(), row,
                            [](const auto& entry, const Row* r) { return entry.first < r; });
  };
  // The copies in the order the history's save would insert them, so that
  // what the history table generates (an id, say) comes out as it would;
  // each live row is taken for one copy at most.
  std::vector<bool> taken(addressed.size(), false);
  std::vector<BufferedRow*> copies;
  for (BufferedRow* r : insertions.insertions) {
    if (r->stored) continue;
    for (auto it = first_of(r->row.get()); it != addressed.end() && it->first == r->row.get(); ++it) {
      const std::size_t index = static_cast<std::size_t>(it - addressed.begin());
      if (taken[index]) continue;
      taken[index] = true;
      copies.push_back(r);
      break;
    }
  }
  if (copies.empty()) return Status::Ok();
  std::optional<RowMove> move = MoveInto(transaction);
  if (!move) return Status::Ok();
  // Copies that may go in in any order go in the order of their addresses,
  // so that each group takes its rows from neighbouring pages of the table
  // instead of from pages all over it, each page read and written once.
  if (!move->in_order) SortByAddress(copies, at);
  std::vector<StoredValue> addresses;
  for (std::size_t first = 0; first < copies.size(); first += kRowsPerMove) {
    const std::size_t end = std::min(copies.size(), first + kRowsPerMove);
    addresses.clear();
    for (std::size_t i = first; i < end; ++i) addresses.push_back(copies[i]->row->at(at));
    Result<bool> done = transaction.MoveRows(*move, addresses);
    // A failure the transaction cannot go on after fails the save, with the
    // groups moved before it (the run rolls them back), named as the row
    // path names a row's.
    if (!done.ok()) {
      return done.status().WithContext("moving " + RowForMessage(live_.definition(), *copies[first]->row) + " and " +
                                       std::to_string(end - first - 1) + " more into " +
                                       history_.definition().update_table);
    }
    // Undone: this group and those after it go row by row, in order, and
    // meet whatever made it fail with the row that makes it.
    if (!*done) break;
    for (std::size_t i = first; i < end; ++i) {
      copies[i]->stored = true;
      marked.history.push_back(copies[i]);
      const Row* row = copies[i]->row.get();
      for (auto it = first_of(row); it != addressed.end() && it->first == row; ++it) {
        if (!it->second->stored) {
          it->second->stored = true;
          marked.live.push_back(it->second);
          break;
        }
      }
      transaction.observer().RowDeleted();
    }
  }
  return Status::Ok();
}

}  // namespace ys007
