// RunObserver: what a host may learn, as it happens, of the work done
// through its transaction object, to report on a run or show its progress.
//
// The transaction tells its observer (Transaction::Observe) of every row it
// fetched and every row-set save with the rows the database said each
// statement changed, and the archiving steps tell it which step begins, how
// far a row walk has got and which rows they kept back. Nothing the observer
// does changes the run; with no observer nothing is told. The calls for
// single rows come often: an observer keeps them cheap.
#pragma once

#include <cstdint>
#include <string_view>

namespace ys007 {

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // A step of the run begins; the previous one, if any, has ended.
  virtual void StepBegins(std::string_view /*step*/) {}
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
  // A row walk has examined `examined` of the `read` rows of `table`.
  virtual void RowsExamined(std::string_view /*table*/, std::int64_t /*examined*/, std::int64_t /*read*/) {}
  // A live row was kept back where it is (kept_back_row.h).
  virtual void RowKeptBack(std::string_view /*table*/, std::string_view /*key*/, std::string_view /*reason*/) {}
};

}  // namespace ys007
