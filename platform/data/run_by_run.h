// The plain forms of the calls that run a statement many times: one run
// after another, each waited for before the next, as Statement and RowMover
// describe the calls. A backend that has no faster way calls them by name
// for its own ExecuteBatch, QueryEach or ReadAtAddresses; one that has
// calls them where its faster way does not apply.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "platform/data/database.h"

namespace ys007 {

// Statement::ExecuteBatch by `statement`'s Execute, run after run.
Status ExecuteRunByRun(Statement& statement, std::size_t runs, const Statement::BindRun& bind,
                       const Statement::CheckRun& check);

// Statement::QueryEach by `statement`'s Query, run after run.
Status QueryRunByRun(Statement& statement, std::size_t runs, const Statement::BindRun& bind,
                     const Statement::RowOfRun& on_row, std::size_t& read);

// RowMover::ReadAtAddresses by one SELECT of `table` per address, prepared
// and run through `through`.
Status ReadAddressByAddress(Connection& through, std::string_view table, std::string_view address,
                            std::string_view select_list, std::span<const StoredValue> addresses,
                            const std::function<void(SharedRow)>& on_row);

}  // namespace ys007
