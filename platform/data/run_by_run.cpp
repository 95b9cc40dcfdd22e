/*
 * Each loop here fills in one run's values, runs the prepared statement and returns at the first
 * failure, so later runs are not made and nothing undoes the earlier ones.
 */
#include "platform/data/run_by_run.h"

#include <string>
#include <utility>
#include <vector>

namespace ys007 {

Status ExecuteRunByRun(Statement& statement, std::size_t runs, const Statement::BindRun& bind,
                       const Statement::CheckRun& check) {
  std::vector<StoredValue> values;
  for (std::size_t run = 0; run < runs; ++run) {
    values.clear();
    bind(run, values);
    const Result<std::int64_t> changed = statement.Execute(values);
    // The check is given failed results too, and its own failure is returned first; a failed run
    // it accepts still ends the loop below.
    if (Status judged = check(run, changed); !judged.ok()) return judged;
    if (!changed.ok()) return changed.status();
  }
  return Status::Ok();
}

Status QueryRunByRun(Statement& statement, std::size_t runs, const Statement::BindRun& bind,
                     const Statement::RowOfRun& on_row, std::size_t& read) {
  std::vector<StoredValue> values;
  // The caller's counter drives the loop: of 5 runs, a failure in the third leaves 2, and success
  // leaves 5.
  for (read = 0; read < runs; ++read) {
    values.clear();
    bind(read, values);
    const std::size_t run = read;
    if (Status s = statement.Query(values, [&](SharedRow row) { on_row(run, std::move(row)); }); !s.ok()) return s;
  }
  return Status::Ok();
}

Status ReadAddressByAddress(Connection& through, std::string_view table, std::string_view address,
                            std::string_view select_list, std::span<const StoredValue> addresses,
                            const std::function<void(SharedRow)>& on_row) {
  // Prepared once, even for no addresses; only the address value is bound, the other arguments
  // become SQL text unchanged.
  Result<Statement*> read = through.Prepare("SELECT " + std::string(select_list) + " FROM " + std::string(table) +
                                            " WHERE " + std::string(address) + " = ?");
  if (!read.ok()) return read.status();
  for (const StoredValue& at : addresses) {
    const StoredValue bound[] = {at};
    if (Status s = (*read)->Query(bound, on_row); !s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace ys007
