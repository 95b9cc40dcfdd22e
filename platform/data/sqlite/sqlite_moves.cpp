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
#include "platform/data/sqlite/trigger_text.h"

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

// Whether `table` is one table of that name with a rowid that a SELECT
// reads under that name.
Result<bool> HasRowid(Connection& through, const std::string& table) {
  Result<std::int64_t> tables =
      CountOf(through, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE", table);
  if (!tables.ok()) return tables.status();
  // A column of its own named rowid would hide the address.
  Result<std::int64_t> shadowing =
      CountOf(through, "SELECT count(*) FROM pragma_table_info(?) WHERE lower(name) = 'rowid'", table);
  if (!shadowing.ok()) return shadowing.status();
  if (*tables != 1 || *shadowing != 0) return false;
  // A WITHOUT ROWID table has none: the text does not prepare.
  return through.Prepare("SELECT rowid FROM " + table).ok();
}

struct SchemaEntry {
  std::string type, name, table, sql;
};

// The tables, views and triggers of both schemas, the temporary one's included.
Result<std::vector<SchemaEntry>> SchemaEntries(Connection& through) {
  Result<Statement*> ask = through.Prepare(
      "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema WHERE type IN ('table', 'view', 'trigger') "
      "UNION ALL SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_temp_schema WHERE type IN ('table', "
      "'view', 'trigger')");
  if (!ask.ok()) return ask.status();
  std::vector<SchemaEntry> entries;
  Status read = (*ask)->Query({}, [&entries](SharedRow row) {
    entries.push_back({std::string(row->at(0).bytes()), std::string(row->at(1).bytes()),
                       std::string(row->at(2).bytes()), std::string(row->at(3).bytes())});
  });
  if (!read.ok()) return read;
  return entries;
}

// Whether the statements of a move in the database, which insert the copies
// of `from`'s rows into `into` and then delete the rows, show the triggers
// nothing the row path would not, which deletes the rows and then inserts
// the copies. Read from the triggers' text (trigger_text.h), conservatively:
//   - no trigger on `from` fires on DELETE: the statement deletes after the
//     copies and in rowid order, the row path before them and in the order
//     of its rows;
//   - a trigger on `into` that fires on INSERT fires both ways for the same
//     copies in the same order; it names neither table, no view (which could
//     read either) and no function that tells what the statement that fired
//     it did (changes(), total_changes(), last_insert_rowid()), and so does
//     each trigger of each table it names, in turn, whatever that one fires
//     on: nothing any of them reads is then one way what it is not the
//     other, and none of them writes either table;
//   - with foreign keys enforced, the deletion could change a table such a
//     trigger reads (a cascade) before the copies one way and after them the
//     other: none may fire.
// A trigger whose RAISE refuses or ignores a copy does so both ways; the
// savepoint of the move undoes it (UnderSavepoint) and the row path meets
// it as it always did, or, for RAISE(ROLLBACK), the run fails with the
// transaction the trigger ended.
Result<bool> TriggersSeeNoOrder(Connection& through, std::string_view from, std::string_view into) {
  Result<std::vector<SchemaEntry>> schema = SchemaEntries(through);
  if (!schema.ok()) return schema.status();
  std::vector<const SchemaEntry*> to_read;
  for (const SchemaEntry& e : *schema) {
    if (e.type != "trigger") continue;
    const std::string event = ReadTriggerText(e.sql).event;
    if (SameName(e.table, from) && (event.empty() || event == "delete")) return false;
    if (SameName(e.table, into) && (event.empty() || event == "insert")) to_read.push_back(&e);
  }
  if (to_read.empty()) return true;
  Result<Statement*> pragma = through.Prepare("SELECT foreign_keys FROM pragma_foreign_keys");
  if (!pragma.ok()) return pragma.status();
  bool enforced = false;
  Status asked = (*pragma)->Query({}, [&enforced](SharedRow row) {
    enforced = row->at(0).kind() != StoredValue::Kind::kInteger || row->at(0).integer() != 0;
  });
  if (!asked.ok()) return asked;
  if (enforced) return false;
  std::vector<std::string> tables_read{std::string(into)};
  while (!to_read.empty()) {
    const SchemaEntry* trigger = to_read.back();
    to_read.pop_back();
    for (const std::string& name : ReadTriggerText(trigger->sql).names) {
      if (SameName(name, from) || SameName(name, into)) return false;
      for (const char* telling : {"changes", "total_changes", "last_insert_rowid"}) {
        if (SameName(name, telling)) return false;
      }
      for (const SchemaEntry& e : *schema) {
        if (!SameName(e.name, name)) continue;
        if (e.type == "view") return false;
        if (e.type != "table") continue;
        bool read_before = false;
        for (const std::string& t : tables_read) read_before = read_before || SameName(t, name);
        if (read_before) continue;
        tables_read.push_back(name);
        for (const SchemaEntry& t : *schema) {
          if (t.type == "trigger" && SameName(t.table, name)) to_read.push_back(&t);
        }
      }
    }
  }
  return true;
}

}  // namespace

Result<std::optional<std::string>> SqliteConnection::Mover::RowAddress(Connection& through, std::string_view table) {
  const std::string name(table);
  Result<bool> rowid = HasRowid(through, name);
  if (!rowid.ok()) return rowid.status();
  if (!*rowid) return std::optional<std::string>{};
  // A trigger in either schema, on a table of that name.
  Result<std::int64_t> triggers = CountOf(
      through,
      "SELECT count(*) FROM (SELECT tbl_name FROM sqlite_schema WHERE type = 'trigger' UNION ALL SELECT tbl_name "
      "FROM sqlite_temp_schema WHERE type = 'trigger') WHERE tbl_name = ? COLLATE NOCASE",
      name);
  if (!triggers.ok()) return triggers.status();
  if (*triggers != 0) return std::optional<std::string>{};
  return std::optional<std::string>{"rowid"};
}

Result<std::optional<std::string>> SqliteConnection::Mover::SetAddress(Connection& through, std::string_view from,
                                                                       std::string_view into) {
  for (std::string_view table : {from, into}) {
    Result<bool> rowid = HasRowid(through, std::string(table));
    if (!rowid.ok()) return rowid.status();
    if (!*rowid) return std::optional<std::string>{};
  }
  Result<bool> blind = TriggersSeeNoOrder(through, from, into);
  if (!blind.ok()) return blind.status();
  if (!*blind) return std::optional<std::string>{};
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
    const std::string type = LowerCase(declared);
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
