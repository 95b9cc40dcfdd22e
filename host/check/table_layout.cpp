/*
 * Reads a table's columns and indexes from the database's own catalogue into a TableLayout of one
 * shape for SQLite and PostgreSQL. ReadTableLayout runs a column query and then an index query
 * through Read, and sorts each declared type into a Storage by the rules of its dialect. The
 * queries of both dialects return their fields in the same order, so one callback serves both. The
 * index callback needs rows grouped by index and in column order, which the ORDER BY clauses
 * provide.
 */
#include "host/check/table_layout.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "platform/data/row_set_definition.h"

namespace ys007 {
namespace {

constexpr const char* kSqliteColumns =
    "SELECT name, type, \"notnull\", dflt_value IS NOT NULL, pk FROM pragma_table_info(?) ORDER BY cid";
// Partial indexes are left out in both dialects, since they cover only some of the rows.
constexpr const char* kSqliteIndexes =
    "SELECT il.name, ii.name FROM pragma_index_list(?) AS il, pragma_index_info(il.name) AS ii "
    "WHERE il.partial = 0 ORDER BY il.name, ii.seqno";

// Ordinary tables, partitioned tables, views and foreign tables: whatever a
// statement can read the rows of.
constexpr const char* kPostgresqlColumns =
    "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, a.atthasdef OR a.attidentity <> '', 0 "
    "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
    "WHERE c.relname = ? AND c.relkind IN ('r', 'p', 'v', 'f') AND pg_table_is_visible(c.oid) "
    "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
constexpr const char* kPostgresqlIndexes =
    "SELECT i.relname, a.attname FROM pg_index x "
    "JOIN pg_class t ON t.oid = x.indrelid JOIN pg_class i ON i.oid = x.indexrelid "
    "CROSS JOIN LATERAL unnest(x.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) "
    "LEFT JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum "
    "WHERE t.relname = ? AND pg_table_is_visible(t.oid) AND x.indpred IS NULL AND x.indisvalid "
    "AND k.ord <= x.indnkeyatts ORDER BY i.relname, k.ord";

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The affinity SQLite gives a column declared with `declared`, by its own rules in their order.
Storage SqliteStorage(std::string_view declared) {
  const std::string type = Upper(declared);
  // The order of the tests matters: "FLOATING POINT" contains INT and so becomes kInteger,
  // although it contains FLOA too. "DECIMAL(18,2)" and "DATE" match nothing and end as kNumeric.
  if (Contains(type, "INT")) return Storage::kInteger;
  if (Contains(type, "CHAR") || Contains(type, "CLOB") || Contains(type, "TEXT")) return Storage::kText;
  if (type.empty() || Contains(type, "BLOB")) return Storage::kAnything;
  if (Contains(type, "REAL") || Contains(type, "FLOA") || Contains(type, "DOUB")) return Storage::kFloat;
  return Storage::kNumeric;
}

// The numbers inside the parentheses of "numeric(18,2)" or "character varying(18)".
std::vector<int> TypeParameters(std::string_view type) {
  std::vector<int> numbers;
  const std::size_t open = type.find('(');
  const std::size_t close = type.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return numbers;
  std::string_view inside = type.substr(open + 1, close - open - 1);
  // For "18,2" the first pass takes 18 and the comma, the second takes 2. Text that is not a
  // number ends the loop, and the numbers found before it are kept.
  while (!inside.empty()) {
    int value = 0;
    auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), value);
    if (error != std::errc()) break;
    numbers.push_back(value);
    inside.remove_prefix(static_cast<std::size_t>(end - inside.data()));
    if (!inside.empty() && inside.front() == ',') inside.remove_prefix(1);
  }
  return numbers;
}

// What PostgreSQL makes of a value written into a column of `type`, as format_type names it.
void ClassifyPostgresqlType(TableColumn& column) {
  const std::string& type = column.declared_type;
  const std::vector<int> parameters = TypeParameters(type);
  auto starts = [&type](std::string_view prefix) { return type.rfind(prefix, 0) == 0; };
  if (starts("character") || type == "text") {
    column.storage = Storage::kText;
    // Length stays unset for `text` and for `character varying` without a limit, and CheckPair
    // then compares no lengths.
    if (!parameters.empty()) column.length = parameters[0];
  } else if (type == "smallint" || type == "integer" || type == "bigint") {
    column.storage = Storage::kInteger;
  } else if (starts("numeric")) {
    column.storage = Storage::kExact;
    // Scale becomes 2 for numeric(18,2) and stays unset for a bare numeric, which keeps any number
    // of decimals.
    if (!parameters.empty()) column.scale = parameters.size() > 1 ? parameters[1] : 0;
  } else if (type == "real" || type == "double precision") {
    column.storage = Storage::kFloat;
  } else if (starts("timestamp")) {
    // "timestamp(6) with time zone" gives kZoned, "timestamp without time zone" gives kDateTime.
    column.storage = Contains(type, "with time zone") && !Contains(type, "without") ? Storage::kZoned : Storage::kDateTime;
  } else if (type == "date") {
    column.storage = Storage::kDate;
  } else if (type == "boolean") {
    column.storage = Storage::kBoolean;
  } else if (type == "bytea") {
    column.storage = Storage::kBinary;
  } else {
    column.storage = Storage::kOther;
  }
}

std::string TextOf(const StoredValue& value) {
  if (value.kind() == StoredValue::Kind::kInteger) return std::to_string(value.integer());
  return value.is_null() ? std::string() : std::string(value.bytes());
}

// A flag may arrive as an integer or as text, where "t" is PostgreSQL's form of true. Null and
// other text count as false.
bool TrueOf(const StoredValue& value) {
  if (value.kind() == StoredValue::Kind::kInteger) return value.integer() != 0;
  return value.kind() == StoredValue::Kind::kText && (value.bytes() == "t" || value.bytes() == "1");
}

Status Read(Connection& connection, const char* sql, const std::string& table,
            const std::function<void(const Row&)>& on_row) {
  Result<Statement*> statement = connection.Prepare(sql);
  if (!statement.ok()) return statement.status();
  const StoredValue name[] = {StoredValue::Text(table)};
  return (*statement)->Query(name, [&](SharedRow row) { on_row(*row); });
}

}  // namespace

const TableColumn* TableLayout::Find(std::string_view name) const {
  for (const TableColumn& c : columns) {
    if (SameName(c.name, name)) return &c;
  }
  return nullptr;
}

// The leading columns may stand in any order, since a search for equal values in all of them can
// use the index either way. For wanted (a, b), an index on (b, a, c) counts and one on (a, c, b)
// does not. An empty list is never matched.
bool TableLayout::HasIndexOn(const std::vector<std::string>& wanted) const {
  return std::any_of(indexes.begin(), indexes.end(), [&](const std::vector<std::string>& index) {
    if (wanted.empty() || index.size() < wanted.size()) return false;
    return std::all_of(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(wanted.size()),
                       [&](const std::string& column) {
                         return std::any_of(wanted.begin(), wanted.end(),
                                            [&](const std::string& w) { return SameName(w, column); });
                       });
  });
}

Result<std::optional<TableLayout>> ReadTableLayout(Connection& connection, SqlDialect dialect, std::string_view table) {
  const bool sqlite = dialect == SqlDialect::kSqlite;
  const std::string name = sqlite ? std::string(table) : Lower(table);
  TableLayout layout;
  std::vector<std::string> key;
  Status columns = Read(connection, sqlite ? kSqliteColumns : kPostgresqlColumns, name, [&](const Row& row) {
    TableColumn column;
    column.name = TextOf(row.at(0));
    column.declared_type = TextOf(row.at(1));
    column.not_null = TrueOf(row.at(2));
    column.filled_by_database = TrueOf(row.at(3));
    if (sqlite) {
      column.storage = SqliteStorage(column.declared_type);
      if (TrueOf(row.at(4))) key.push_back(column.name);
    } else {
      ClassifyPostgresqlType(column);
    }
    layout.columns.push_back(std::move(column));
  });
  if (!columns.ok()) return columns.WithContext("reading the columns of " + std::string(table));
  // No columns means no such table; this is a result and not a failure, and the index query is not
  // run.
  if (layout.columns.empty()) return std::optional<TableLayout>();

  // A key of one column declared INTEGER is SQLite's row number: it needs no
  // index of its own, and an INSERT without it is given the next number.
  if (key.size() == 1) {
    TableColumn& column = *std::find_if(layout.columns.begin(), layout.columns.end(),
                                        [&](const TableColumn& c) { return c.name == key[0]; });
    // The type must be exactly INTEGER: a key declared INT is not the row number and has an index
    // of its own.
    if (Upper(column.declared_type) == "INTEGER") {
      column.filled_by_database = true;
      layout.indexes.push_back(key);
    }
  }
  std::string current;
  bool complete = true;  // no expression entry so far in the current index
  Status indexes = Read(connection, sqlite ? kSqliteIndexes : kPostgresqlIndexes, name, [&](const Row& row) {
    const std::string index = TextOf(row.at(0));
    // A change of name starts a new index. The list may already hold the row-number key, to which
    // no column must be added.
    if (layout.indexes.empty() || index != current) {
      layout.indexes.emplace_back();
      current = index;
      complete = true;
    }
    // The columns before an expression still lead the index.
    if (row.at(1).is_null()) complete = false;
    // An index on (a, lower(b), c) is kept as (a): the null turns `complete` off, and c is then
    // ignored.
    if (complete) layout.indexes.back().push_back(TextOf(row.at(1)));
  });
  if (!indexes.ok()) return indexes.WithContext("reading the indexes of " + std::string(table));
  // An index that begins with an expression has collected no column and is dropped.
  std::erase_if(layout.indexes, [](const std::vector<std::string>& index) { return index.empty(); });
  return std::optional<TableLayout>(std::move(layout));
}

}  // namespace ys007
