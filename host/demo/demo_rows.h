// The demo database's data files: host/demo/TABLE.rows, one file for each
// table, holding the rows the demo inserts into it in the order they are
// inserted (which decides the identity values the database gives them). The
// build embeds the files in the program as it embeds the row-set
// definitions (catalogue/embed_definitions.cmake);
// WriteDemoData (demo_data.h) parses and inserts them.
//
// A file is UTF-8 text, read line by line:
//
//   line                     meaning
//   # ...                    a comment; blank lines are passed over too
//   NAME NAME ...            the first other line: the columns, as the table spells them
//   VALUE VALUE ...          each later line: one row, one value for each column, in order
//   @sqlite VALUE VALUE ...  a row that only an SQLite database gets (@postgresql likewise)
//
// Names and values are separated by tabs or spaces; the files use one tab. A
// value is one of
//
//   NULL         SQL null
//   -12, 0, 301  a whole number, bound as an integer (flags are 0 and 1)
//   "..."        text, bound as text, decimals ("1234.50") and datetimes
//                ("2026-03-08 14:30:00") among it, so that their digits reach
//                the database as written; inside the quotes \" is a quote,
//                \\ a backslash, and \xHH the byte HH (a control character, or
//                a GBK or other byte that is not UTF-8); every other byte
//                stands for itself
//
// The table's name is the file's, without ".rows". Names are letters, digits
// and underscores, so that they can stand in the INSERT's text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "host/schema_script.h"
#include "platform/values/status.h"
#include "platform/values/stored_value.h"

namespace ys007 {

// A value of a data file; it owns its text, which a StoredValue only borrows.
struct DemoValue {
  StoredValue::Kind kind = StoredValue::Kind::kNull;  // kNull, kInteger or kText
  std::int64_t integer = 0;
  std::string text;

  // Valid as long as this value.
  StoredValue stored() const;
};

struct DemoRow {
  int line = 0;                       // in its file, from 1, for messages
  std::optional<SqlDialect> only_on;  // set by @sqlite or @postgresql
  std::vector<DemoValue> values;      // one for each column
};

struct DemoTable {
  std::string table;
  std::vector<std::string> columns;
  std::vector<DemoRow> rows;
};

// The file `file_name` ("DYS002.rows") with the text `text`. kBadData, naming
// the file and the line, for a line that breaks the format above: a row with
// more or fewer values than there are columns, a value of no form above, an
// unknown @ word, a name that is no identifier, a file without columns.
Result<DemoTable> ParseDemoRows(std::string_view file_name, std::string_view text);

// Every file of host/demo, sorted by name, as the build embedded them.
std::span<const EmbeddedText> EmbeddedDemoTexts();

}  // namespace ys007
