// RunObserver: what the host learns, as it happens, of a run the module
// makes for it: which step begins, how far a walk over a table's rows has
// got, which rows the run left where they were and why; and, being a
// transaction's observer too, what the statements of the run's transaction
// did (transaction_observer.h).
//
// The host hands it over through its contract (HostApplication::run_observer)
// and decides what to make of it: a report, a progress line, the lines it
// shows for the rows left alone. Nothing the observer does changes the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/data/transaction_observer.h"

namespace ys007 {

class RunObserver : public TransactionObserver {
 public:
  // A step of the run begins; the previous one, if any, has ended.
  virtual void StepBegins(std::string_view /*step*/) {}
  // A walk over the rows of `table` has examined `examined` of its `read` rows.
  virtual void RowsExamined(std::string_view /*table*/, std::int64_t /*examined*/, std::int64_t /*read*/) {}
  // The run left a row of `table`, whose key columns read `key`, where it
  // was, for `reason`; a person should look at it.
  virtual void RowKeptBack(std::string_view /*table*/, std::string_view /*key*/, std::string_view /*reason*/) {}
};

}  // namespace ys007
