// NarrowRead: the rows one narrow read fetched, and how they are made whole.
//
// A read of a table whose rows have addresses fetches at first only some of
// the definition's columns (row_set.h, narrow reads); the others hold null in
// a narrow row (BufferedRow::narrow) until something needs them. Every row set
// that holds rows of the read holds the read by shared ownership: the row set
// that read them, and any row set they were copied into unchanged, so the read
// lives exactly as long as a narrow row of it may be held, and no row set
// needs to know another.
//
// Whichever holder makes a row whole first fetches it again by its address,
// for every narrow row it asks about at once (in groups of kRowsPerRead), and
// the read keeps the whole row for as long as another holder still holds the
// narrow one, so that the others get the very same Row without a second fetch:
// a copy stays the same Row as its original, which is how a move inside the
// database recognises it (pair_move.h), and a copy whose live row was deleted
// meanwhile is still made whole.
//
// Rows can be made whole only through the transaction they were read
// through, while the transaction they were read in lasts: an address names a
// row in that transaction alone. Used from one thread, as its row sets are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/row_set_definition.h"
#include "platform/data/transaction.h"
#include "platform/values/row_buffer.h"
#include "platform/values/status.h"

namespace ys007 {

class NarrowRead {
 public:
  // A read of `definition`'s table through `transaction`, in the transaction
  // open now, that fetched the columns `fetched` marks and then each row's
  // address, read as `address` (RowMover::RowAddress) says.
  NarrowRead(const RowSetDefinition& definition, std::string address, std::vector<bool> fetched,
             const Transaction& transaction);
  NarrowRead(const NarrowRead&) = delete;
  NarrowRead& operator=(const NarrowRead&) = delete;

  // Whether the narrow rows hold `column` (an index into the definition's columns).
  bool Holds(std::size_t column) const { return column < fetched_.size() && fetched_[column]; }
  const std::vector<bool>& fetched() const { return fetched_; }
  // Whether rows read now through `transaction` would belong to this read.
  bool ReadIn(const Transaction& transaction) const;

  // Puts the whole row in place of each narrow row of `holders` (rows of
  // this read), through `transaction`. kTransactionEnded when it is not the
  // one they were read in; kDatabaseError when the read by address fails or
  // a row is no longer where it was read. On failure nothing is replaced.
  Status MakeWhole(Transaction& transaction, const std::vector<BufferedRow*>& holders);

  // Rows found again by their addresses in one statement.
  static constexpr std::size_t kRowsPerRead = 5000;

 private:
  const RowSetDefinition& definition_;
  std::string address_;
  std::string select_list_;  // every column, then the address
  std::vector<bool> fetched_;
  const Transaction* read_through_;  // compared with, never followed
  std::uint64_t read_in_;            // Transaction::transaction_number
  // The rows made whole, by the narrow row they replace, which is held here
  // so that no other row can take its place in memory while the entry lasts.
  struct Whole {
    SharedRow narrow;
    SharedRow whole;
  };
  std::unordered_map<const Row*, Whole> whole_;
};

}  // namespace ys007
