// The moves inside the database of the PostgreSQL backend (row_mover.h),
// each statement run through the caller's connection: a group of rows is
// deleted from the live table and copied into the history by one statement,
//
//   WITH deleted AS (DELETE FROM live WHERE ctid = ANY($1::tid[]) RETURNING 1),
//        copied AS (INSERT INTO history (cols) SELECT cols FROM live WHERE ctid = ANY($2::tid[]) RETURNING 1)
//   SELECT (SELECT count(*) FROM deleted), (SELECT count(*) FROM copied)
//
// under a savepoint of its own (ys007_group). Every part of a statement
// reads the same snapshot, so the copy reads the rows as they were before
// the deletion; the copies go through the program as nothing but their
// addresses, which keeps the statement near the cost of a set-based
// INSERT ... SELECT and DELETE (a DELETE ... RETURNING that fed the copy held
// every row of the group in a work table first, at half as much again).
// When the copies must go in in the order of the addresses, the copy reads
// them through unnest(...) WITH ORDINALITY, ordered by it.
//
// The count of the deleted rows is asked for first, so the DELETE runs to
// its end before the INSERT begins: every row is locked and deleted before
// any copy is inserted, as the row path does it, and a second run that waits
// for this one's rows holds no history key this one needs. The DELETE sees
// the run's snapshot: a row another connection changed since makes it fail
// with a serialization error, as the DELETE by key does, and a row the run's
// own statements changed since is no longer at its address, so the counts
// are off. Either undoes the group.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/postgresql/postgresql_connection.h"
#include "platform/data/postgresql/server_answer.h"
#include "platform/data/postgresql/text_codec.h"
#include "platform/data/run_by_run.h"

namespace ys007 {

Result<std::optional<std::string>> PostgresqlConnection::Mover::RowAddress(Connection& through, std::string_view table) {
  // An ordinary table only: the rows of a partitioned one share addresses
  // between its partitions, and a view has none.
  Result<Statement*> ask =
      through.Prepare("SELECT count(*) FROM pg_catalog.pg_class WHERE oid = to_regclass(?) AND relkind = 'r'");
  if (!ask.ok()) return ask.status();
  bool plain = false;
  const StoredValue name[] = {StoredValue::Text(table)};
  Status read = (*ask)->Query(name, [&plain](SharedRow row) {
    plain = row->at(0).kind() == StoredValue::Kind::kInteger && row->at(0).integer() == 1;
  });
  if (!read.ok()) return read;
  if (!plain) return std::optional<std::string>{};
  return std::optional<std::string>{"ctid"};
}

Result<std::vector<std::pair<std::string, std::string>>> PostgresqlConnection::Mover::DeclaredTypes(
    Connection& through, std::string_view table) {
  Result<Statement*> ask = through.Prepare(
      "SELECT lower(attname), format_type(atttypid, atttypmod) FROM pg_catalog.pg_attribute WHERE attrelid = "
      "to_regclass(?) AND attnum > 0 AND NOT attisdropped");
  if (!ask.ok()) return ask.status();
  std::vector<std::pair<std::string, std::string>> types;
  const StoredValue name[] = {StoredValue::Text(table)};
  Status read = (*ask)->Query(name, [&types](SharedRow row) {
    types.emplace_back(std::string(row->at(0).bytes()), std::string(row->at(1).bytes()));
  });
  if (!read.ok()) return read;
  return types;
}

Status PostgresqlConnection::Mover::ReadAtAddresses(Connection& through, std::string_view table,
                                                    std::string_view address, std::string_view select_list,
                                                    std::span<const StoredValue> addresses,
                                                    const std::function<void(SharedRow)>& on_row) {
  std::string array = "{";
  bool carried = address == "ctid";
  for (std::size_t i = 0; i < addresses.size() && carried; ++i) carried = postgresql::AppendElement(array, addresses[i]);
  if (!carried) return ReadAddressByAddress(through, table, address, select_list, addresses, on_row);
  array += '}';
  Result<Statement*> read = through.Prepare("SELECT " + std::string(select_list) + " FROM " +
                                            std::string(table) + " WHERE ctid = ANY(CAST(? AS pg_catalog.tid[]))");
  if (!read.ok()) return read.status();
  const StoredValue bound[] = {StoredValue::Text(array)};
  return (*read)->Query(bound, on_row);
}

Result<bool> PostgresqlConnection::Mover::MoveRows(Connection& through, const RowMove& move,
                                                   std::span<const StoredValue> addresses) {
  if (addresses.empty() || move.from_columns.size() != move.into_columns.size() || move.into_columns.empty() ||
      !connection_.InTransaction()) {
    return false;
  }
  connection_.lock_waited_tables_.clear();
  std::string array = "{";
  for (const StoredValue& address : addresses) {
    if (!postgresql::AppendElement(array, address)) return false;
  }
  array += '}';
  std::string into_columns, from_columns;
  for (std::size_t i = 0; i < move.into_columns.size(); ++i) {
    into_columns += (i > 0 ? ", " : "") + move.into_columns[i];
    from_columns += (i > 0 ? ", ys007_row." : "ys007_row.") + move.from_columns[i];
  }
  const std::string copied_rows =
      move.in_order ? "FROM unnest(CAST(? AS pg_catalog.tid[])) WITH ORDINALITY AS ys007_group(address, run) JOIN " +
                          move.from_table +
                          " AS ys007_row ON ys007_row.ctid = ys007_group.address ORDER BY ys007_group.run"
                    : "FROM " + move.from_table + " AS ys007_row WHERE ys007_row.ctid = ANY(CAST(? AS pg_catalog.tid[]))";
  Result<Statement*> group =
      through.Prepare("WITH ys007_deleted AS (DELETE FROM " + move.from_table +
              " WHERE ctid = ANY(CAST(? AS pg_catalog.tid[])) RETURNING 1), ys007_copied AS (INSERT INTO " +
              move.into_table + " (" + into_columns + ") SELECT " + from_columns + " " + copied_rows +
              " RETURNING 1) SELECT (SELECT count(*) FROM ys007_deleted), (SELECT count(*) FROM ys007_copied)");
  if (!group.ok()) return false;  // a statement the server would not make: the row path
  // Rows found by their addresses, whatever the planner thinks of a table
  // it takes to be small: it would rather read the whole table, and hash it
  // for the ordered copy, than look up a few thousand addresses, five times
  // slower for a table of a hundred thousand rows. Set after the savepoint
  // and put back before its release, so that no other statement sees it.
  if (Status s = through.ExecuteScript("SAVEPOINT ys007_group; SET LOCAL enable_seqscan = off"); !s.ok()) return s;
  const std::int64_t expected = static_cast<std::int64_t>(addresses.size());
  std::int64_t copied = -1, deleted = -1;
  const StoredValue bound[] = {StoredValue::Text(array), StoredValue::Text(array)};
  const Status read = (*group)->Query(bound, [&](SharedRow row) {
    if (row->at(0).kind() == StoredValue::Kind::kInteger) deleted = row->at(0).integer();
    if (row->at(1).kind() == StoredValue::Kind::kInteger) copied = row->at(1).integer();
  });
  if (read.ok() && copied == expected && deleted == expected) {
    if (Status s = through.ExecuteScript("SET LOCAL enable_seqscan = DEFAULT; RELEASE SAVEPOINT ys007_group");
        !s.ok()) {
      return s;
    }
    return true;
  }
  // An undo that fails too follows from the group's failure, which is what
  // tells the cause (a session ended by the server, say).
  if (Status s = through.ExecuteScript("ROLLBACK TO SAVEPOINT ys007_group; RELEASE SAVEPOINT ys007_group");
      !s.ok()) {
    return read.ok() ? s : read;
  }
  // The group's rows go row by row now; another connection has held one of
  // them, or the history table, for the whole lock timeout already.
  if (postgresql::IsLockTimeout(read)) {
    connection_.lock_waited_tables_ = {move.from_table, move.into_table};
    connection_.lock_waited_in_ = connection_.transactions_;
  }
  return false;
}

bool PostgresqlConnection::WaitedForLockMoving(std::string_view table) const {
  if (lock_waited_in_ != transactions_ || !InTransaction()) return false;
  const auto same = [table](const std::string& name) {
    return name.size() == table.size() && std::equal(name.begin(), name.end(), table.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  return std::any_of(lock_waited_tables_.begin(), lock_waited_tables_.end(), same);
}

}  // namespace ys007
