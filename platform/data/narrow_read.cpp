/*
 * Completes rows of which only some columns were fetched, by reading them again at their
 * addresses. MakeWhole collects the rows not completed yet, asks ReadIn whether their transaction
 * still lasts, fetches them in groups and only then changes the holders. Completed rows stay in
 * whole_ between calls, so a later holder of the same narrow row causes no query.
 */
#include "platform/data/narrow_read.h"

#include <algorithm>
#include <utility>

#include "platform/data/batched_save.h"
#include "platform/data/row_address.h"
#include "platform/data/statement_builder.h"

namespace ys007 {

// The select list is built from address_, since the parameter has been moved from by then; this
// needs address_ declared before select_list_. The definition is held by reference and must
// outlive the read.
NarrowRead::NarrowRead(const RowSetDefinition& definition, std::string address, std::vector<bool> fetched,
                       const Transaction& transaction)
    : definition_(definition),
      address_(std::move(address)),
      select_list_(SelectList(definition, address_)),
      fetched_(std::move(fetched)),
      read_through_(&transaction),
      read_in_(transaction.transaction_number()) {}

bool NarrowRead::ReadIn(const Transaction& transaction) const {
  return &transaction == read_through_ && transaction.transaction_number() == read_in_ &&
         transaction.in_transaction();
}

Status NarrowRead::MakeWhole(Transaction& transaction, const std::vector<BufferedRow*>& holders) {
  // What no holder needs any more: a narrow row held by this read alone.
  std::erase_if(whole_, [](const auto& entry) { return entry.second.narrow.use_count() == 1; });
  std::vector<const Row*> missing;
  for (BufferedRow* r : holders) {
    if (!whole_.count(r->row.get())) missing.push_back(r->row.get());
  }
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  // Rows already in whole_ are handed out even after the transaction ended; only a fetch needs it
  // open.
  if (!missing.empty() && !ReadIn(transaction)) {
    return Status::TransactionEnded(definition_.name + ": its rows were read in a transaction that has ended, so "
                                    "the columns not read yet cannot be fetched");
  }
  const std::size_t at = definition_.columns.size();  // the address, after the columns
  // The rows may come back in any order, so each is matched by the address it carries.
  std::unordered_map<std::string, const Row*> by_address;
  for (const Row* row : missing) by_address.emplace(AddressKey(row->at(at)), row);
  std::unordered_map<const Row*, SharedRow> fetched;
  std::vector<StoredValue> addresses;
  // 12000 missing rows take three reads, of 5000, 5000 and 2000.
  for (std::size_t first = 0; first < missing.size(); first += kRowsPerRead) {
    addresses.clear();
    for (std::size_t i = first; i < std::min(missing.size(), first + kRowsPerRead); ++i) {
      addresses.push_back(missing[i]->at(at));
    }
    Status read = transaction.ReadAtAddresses(definition_.table, address_, select_list_, addresses,
                                              [&](SharedRow row) {
                                                auto found = by_address.find(AddressKey(row->at(at)));
                                                if (found != by_address.end()) fetched[found->second] = std::move(row);
                                              });
    if (!read.ok()) return read.WithContext("fetching the columns not read yet");
  }
  // Checked for all rows before the first holder changes, so a vanished row leaves the holders as
  // they were.
  for (const Row* row : missing) {
    if (!fetched.count(row)) {
      return Status::DatabaseError("fetching the columns not read yet: " + RowForMessage(definition_, *row) +
                                   " is no longer where it was read (it changed or vanished since)");
    }
  }
  // Each narrow row is found once among the holders, held here as long as
  // another holder may still ask for it.
  for (BufferedRow* r : holders) {
    if (auto found = fetched.find(r->row.get()); found != fetched.end()) {
      whole_.emplace(r->row.get(), Whole{r->row, std::move(found->second)});
      fetched.erase(found);
    }
  }
  for (BufferedRow* r : holders) {
    // The entry exists for each holder: its row was in whole_ already or has just been fetched
    // into it.
    r->row = whole_.at(r->row.get()).whole;
    r->narrow = false;
  }
  return Status::Ok();
}

}  // namespace ys007
