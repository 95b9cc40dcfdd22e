// Row addresses: where a table keeps a row (RowMover::RowAddress), as a
// read row carries it after its definition's columns. An address is an
// integer (a rowid) or a text (a ctid, "(page,item)"), and names the row only
// in the transaction that read it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/values/row_buffer.h"
#include "platform/values/stored_value.h"

namespace ys007 {

// The address as a key of a map: rows found again by address are matched
// with the rows that asked for them through it.
std::string AddressKey(const StoredValue& address);

// Sorts `rows` by the addresses in their column `at`, in the order the table
// keeps its rows: a rowid by its number, a ctid by its page and then its item.
void SortByAddress(std::vector<BufferedRow*>& rows, std::size_t at);

}  // namespace ys007
