// What the text of an SQLite trigger (its CREATE TRIGGER, as sqlite_schema
// keeps it) says about when it fires and what it may read or write, read
// token by token rather than parsed: for telling whether a move by
// statements in the database could show the trigger anything the row path
// would not (sqlite_moves.cpp).
//
// The reading is conservative, never generous: every word and every quoted
// name or string past the table the trigger is on counts as a name the
// trigger may use, so a column or a message that happens to spell a table's
// name counts as naming that table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ys007 {

struct TriggerText {
  // The statement it fires on: "delete", "insert" or "update"; empty when
  // the text does not say it where a CREATE TRIGGER does.
  std::string event;
  // Every word, quoted name and string of its WHEN clause and its body, as
  // written but unquoted: the tables, views and functions it may use among
  // them.
  std::vector<std::string> names;
};

TriggerText ReadTriggerText(std::string_view sql);

}  // namespace ys007
