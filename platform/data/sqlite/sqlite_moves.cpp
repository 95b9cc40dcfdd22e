// The moves inside the database of the SQLite backend (row_mover.h), each
// statement run through the caller's connection: a group of rows is copied
// into the history table by
//
//   INSERT INTO history (cols) SELECT row.cols FROM json_each(?) CROSS JOIN live AS row
//     ON row.rowid = value [ORDER BY key]
//   DELETE FROM live WHERE rowid IN (SELECT value FROM json_each(?))
//
// with the group's rowids bound as one JSON array, under a savepoint: the
// copy before the delete, since a deleted row can no longer be read. The
// write lock (BEGIN IMMEDIATE) keeps every rowid read pointing at the row
// read: no other connection writes until the transaction ends, and the run's
// own row sets insert and delete rows but never update one.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/run_by_run.h"
#include "platform/data/sqlite/sqlite_connection.h"

namespace ys007 {
namespace {

// The number the one row of `sql` (one text bound) holds; 0 for no row.
Result<std::int64_t> CountOf(Connection& through, const std::string& sql, std::string_view text) {
  Result<Statement*> ask = through.Prepare(sql);
  if (!ask.ok()) return ask.status();
  std::int64_t count = 0;
  const StoredValue bound[] = {StoredValue::Text(text)};
  Status read = (*ask)->Query(bound, [&count](SharedRow row) {
    if (row->at(0).kind() == StoredValue::Kind::kInteger) count = row->at(0).integer();
  });
  if (!read.ok()) return read;
  return count;
}

// The rowids as one JSON array, for json_each; nothing when one is not a rowid.
std::optional<std::string> RowidArray(std::span<const StoredValue> addresses) {
  std::string array = "[";
  for (const StoredValue& address : addresses) {
    if (address.kind() != StoredValue::Kind::kInteger) return std::nullopt;
    array += (array.size() > 1 ? "," : "") + std::to_string(address.integer());
  }
  return array + ']';
}

}  // namespace

Result<std::optional<std::string>> SqliteConnection::Mover::RowAddress(Connection& through, std::string_view table) {
  const std::string name(table);
  Result<std::int64_t> tables =
      CountOf(through, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE", name);
  if (!tables.ok()) return tables.status();
  // A trigger in either schema, on a table of that name.
  Result<std::int64_t> triggers = CountOf(
      through,
      "SELECT count(*) FROM (SELECT tbl_name FROM sqlite_schema WHERE type = 'trigger' UNION ALL SELECT tbl_name "
      "FROM sqlite_temp_schema WHERE type = 'trigger') WHERE tbl_name = ? COLLATE NOCASE",
      name);
  if (!triggers.ok()) return triggers.status();
  // A column of its own named rowid would hide the address.
  Result<std::int64_t> shadowing =
      CountOf(through, "SELECT count(*) FROM pragma_table_info(?) WHERE lower(name) = 'rowid'", name);
  if (!shadowing.ok()) return shadowing.status();
  if (*tables != 1 || *triggers != 0 || *shadowing != 0) return std::optional<std::string>{};
  // A WITHOUT ROWID table has none: the text does not prepare.
  if (!through.Prepare("SELECT rowid FROM " + name).ok()) return std::optional<std::string>{};
  return std::optional<std::string>{"rowid"};
}

Result<std::vector<std::pair<std::string, std::string>>> SqliteConnection::Mover::DeclaredTypes(
    Connection& through, std::string_view table) {
  Result<Statement*> ask = through.Prepare("SELECT lower(name), type FROM pragma_table_info(?)");
  if (!ask.ok()) return ask.status();
  std::vector<std::pair<std::string, std::string>> types;
  const StoredValue bound[] = {StoredValue::Text(table)};
  Status read = (*ask)->Query(bound, [&types](SharedRow row) {
    types.emplace_back(std::string(row->at(0).bytes()), std::string(row->at(1).bytes()));
  });
  if (!read.ok()) return read;
  return types;
}

Result<std::vector<std::string>> SqliteConnection::TextOnlyColumns(std::string_view table) {
  Result<std::vector<std::pair<std::string, std::string>>> types = mover_.DeclaredTypes(*this, table);
  if (!types.ok()) return types.status();
  // SQLite's rules of affinity, in its order: a declared type that names INT
  // stores integers; else one that names CHAR, CLOB or TEXT stores texts.
  std::vector<std::string> texts;
  for (const auto& [column, declared] : *types) {
    std::string type = declared;
    for (char& c : type) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const bool text = type.find("char") != std::string::npos || type.find("clob") != std::string::npos ||
                      type.find("text") != std::string::npos;
    if (text && type.find("int") == std::string::npos) texts.push_back(column);
  }
  return texts;
}

Status SqliteConnection::Mover::ReadAtAddresses(Connection& through, std::string_view table,
                                                std::string_view address, std::string_view select_list,
                                                std::span<const StoredValue> addresses,
                                                const std::function<void(SharedRow)>& on_row) {
  std::optional<std::string> array = RowidArray(addresses);
  if (address != "rowid" || !array) {
    return ReadAddressByAddress(through, table, address, select_list, addresses, on_row);
  }
  const std::string name(table);
  // Not a join with json_each, whose own rowid would make the list's ambiguous.
  Result<Statement*> read = through.Prepare("SELECT " + std::string(select_list) + " FROM " + name +
                                            " WHERE rowid IN (SELECT value FROM json_each(?))");
  if (!read.ok()) return ReadAddressByAddress(through, table, address, select_list, addresses, on_row);
  const StoredValue bound[] = {StoredValue::Text(*array)};
  return (*read)->Query(bound, on_row);
}

Result<bool> SqliteConnection::Mover::MoveRows(Connection& through, const RowMove& move,
                                               std::span<const StoredValue> addresses) {
  if (addresses.empty() || move.from_columns.size() != move.into_columns.size() || move.into_columns.empty()) {
    return false;
  }
  if (Status kept = connection_.CheckTransactionKept(); !kept.ok()) return kept;
  // The history's triggers could end the transaction in the middle of the group as the live table's could.
  Result<std::optional<std::string>> into = RowAddress(through, move.into_table);
  // A look-up that fails leaves the transaction as it was, for the row path.
  if (!into.ok()) return connection_.CheckTransactionKept().ok() ? Result<bool>(false) : into.status();
  if (!*into) return false;
  std::optional<std::string> rowids = RowidArray(addresses);
  if (!rowids) return false;
  const std::string& array = *rowids;
  std::string into_columns, from_columns;
  for (std::size_t i = 0; i < move.into_columns.size(); ++i) {
    into_columns += (i > 0 ? ", " : "") + move.into_columns[i];
    from_columns += (i > 0 ? ", ys007_row." : "ys007_row.") + move.from_columns[i];
  }
  Result<Statement*> copy = through.Prepare("INSERT INTO " + move.into_table + " (" + into_columns + ") SELECT " +
                                            from_columns + " FROM json_each(?) AS ys007_address CROSS JOIN " +
                                            move.from_table +
                                            " AS ys007_row ON ys007_row.rowid = ys007_address.value" +
                                            (move.in_order ? " ORDER BY ys007_address.key" : ""));
  Result<Statement*> deletion =
      through.Prepare("DELETE FROM " + move.from_table + " WHERE rowid IN (SELECT value FROM json_each(?))");
  // An SQLite without json_each: the row path.
  if (!copy.ok() || !deletion.ok()) return false;
  if (Status s = through.ExecuteScript("SAVEPOINT ys007_move"); !s.ok()) return s;
  const std::int64_t expected = static_cast<std::int64_t>(addresses.size());
  const StoredValue bound[] = {StoredValue::Text(array)};
  Result<std::int64_t> copied = (*copy)->Execute(bound);
  Result<std::int64_t> deleted =
      copied.ok() && *copied == expected ? (*deletion)->Execute(bound) : Result<std::int64_t>(0);
  if (copied.ok() && deleted.ok() && *copied == expected && *deleted == expected) {
    if (Status s = through.ExecuteScript("RELEASE ys007_move"); !s.ok()) return s;
    return true;
  }
  // An error that ended the transaction leaves no savepoint to go back to,
  // and no row path to take: it is the group's failure, told as the
  // database told it (a full disk, an I/O error).
  if (Status kept = connection_.CheckTransactionKept(); !kept.ok()) {
    if (!copied.ok()) return copied.status();
    if (!deleted.ok()) return deleted.status();
    return kept;
  }
  // An undo that fails too follows from the group's failure, which is what tells the cause.
  if (Status s = through.ExecuteScript("ROLLBACK TO ys007_move; RELEASE ys007_move"); !s.ok()) {
    if (!copied.ok()) return copied.status();
    if (!deleted.ok()) return deleted.status();
    return s;
  }
  return false;
}

}  // namespace ys007
