// TransactionObserver: what the statements run through a transaction did,
// told as it happens, for whoever counts a run's work or shows its progress.
//
// The transaction tells its observer (Transaction::Observe) of every row it
// fetched, and the row sets' saves through it tell of every row they deleted
// or inserted and, at the end of each save, what the database said the save
// changed. Nothing the observer does changes the work; with no observer
// nothing is told. The calls for single rows come often: an observer keeps
// them cheap.
#pragma once

#include <cstdint>
#include <string_view>

namespace ys007 {

class TransactionObserver {
 public:
  virtual ~TransactionObserver() = default;

  // A row set's save through the transaction ended: `deleted` rows were
  // deleted from and `inserted` rows inserted into `table`, counted from the
  // database's own answers, failed save or not.
  virtual void RowsSaved(std::string_view /*table*/, std::int64_t /*deleted*/, std::int64_t /*inserted*/) {}
  // One row was fetched from the database through the transaction.
  virtual void RowRead() {}
  // One row of a save was deleted from its table, by its DELETE or moved
  // inside the database into another table (pair_move.h; that table's save
  // then tells of its insertion): a row moved is told once of each.
  virtual void RowDeleted() {}
  // One row of a save was inserted into its table, by its INSERT or by a
  // move inside the database that the save counts.
  virtual void RowInserted() {}
};

}  // namespace ys007
