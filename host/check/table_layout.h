// TableLayout: a table as the database's own catalogue describes it — its
// columns with their declared types, and its indexes — read without writing.
//
//   engine       columns                          indexes
//   SQLite       pragma_table_info(table)         pragma_index_list + pragma_index_info
//   PostgreSQL   pg_attribute of the table that   pg_index of that table
//                the search path finds
//
// A name is looked up as the program's statements spell it, unquoted: SQLite
// compares table names without regard to case, PostgreSQL folds them to lower
// case. Only an index that serves every row is listed: partial indexes and
// index entries that are expressions are left out, as is a PostgreSQL index
// still being built.
//
// What a declared type makes of the values written into it:
//
//   SQLite (by the declared type's affinity)    PostgreSQL (by the type)
//   kText      TEXT, CHAR, CLOB in it           kText        char(n), varchar(n), text
//   kAnything  BLOB in it, or no type           kInteger     smallint, integer, bigint
//   kInteger   INT in it                        kExact       numeric, numeric(p,s)
//   kNumeric   any other                        kFloat       real, double precision
//   kFloat     REAL, FLOA, DOUB in it           kDateTime    timestamp [without time zone]
//                                               kDate        date
//                                               kZoned       timestamp with time zone
//                                               kBoolean     boolean
//                                               kBinary      bytea
//                                               kOther       every other type
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/schema_script.h"
#include "platform/data/database.h"
#include "platform/values/status.h"

namespace ys007 {

enum class Storage {
  kText, kAnything, kInteger, kNumeric, kExact, kFloat, kDateTime, kDate, kZoned, kBoolean, kBinary, kOther
};

struct TableColumn {
  std::string name;           // as the database reports it
  std::string declared_type;  // as declared: "CHAR(2)", "character varying(18)", "" for none
  Storage storage = Storage::kAnything;
  std::optional<int> length;  // of a text type declared with one, PostgreSQL only
  std::optional<int> scale;   // of a numeric type declared with one, PostgreSQL only
  bool not_null = false;
  // The database fills the column when an INSERT leaves it out: a default,
  // an identity, or SQLite's row number behind an INTEGER PRIMARY KEY.
  bool filled_by_database = false;
};

struct TableLayout {
  std::vector<TableColumn> columns;              // in table order
  std::vector<std::vector<std::string>> indexes;  // each an index's columns in order, the key's included

  // The column of this name, compared without regard to case, or nullptr.
  const TableColumn* Find(std::string_view name) const;
  // True when an index's leading columns are exactly `columns`, in any order,
  // so that a read by all of them goes through it.
  bool HasIndexOn(const std::vector<std::string>& columns) const;
};

// The layout of `table`, or nullopt when the database has no such table;
// kDatabaseError when the catalogue cannot be read.
Result<std::optional<TableLayout>> ReadTableLayout(Connection& connection, SqlDialect dialect, std::string_view table);

}  // namespace ys007
