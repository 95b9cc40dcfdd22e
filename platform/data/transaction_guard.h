// TransactionGuard: makes sure a transaction a script opened does not outlive
// the script unfinished.
//
// Whoever ends the transaction (Commit or Rollback on the Transaction) ends
// it; if the guard is destroyed while the transaction is still open, as when
// a RuntimeError unwinds the script, it rolls back, so nothing half-done is
// ever committed later by someone else.
#pragma once

#include "platform/data/transaction.h"

namespace ys007 {

class TransactionGuard {
 public:
  explicit TransactionGuard(Transaction& transaction) : transaction_(transaction) {}
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;
  ~TransactionGuard() {
    if (transaction_.in_transaction()) {
      Status ignored = transaction_.Rollback();  // its failure is in the diagnostics already
      (void)ignored;
    }
  }

 private:
  Transaction& transaction_;
};

}  // namespace ys007
