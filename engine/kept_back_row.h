// KeptBackRow: a live row that an archiving step left where it was although
// it may be due to move, reported so that a person can mend it.
//
// A row is kept back when its copy would lose a value in the history table's
// layout (a text too long for its column, a value the history table has no
// column for), or when its date does not read as one, so that its period is
// unknown. Keeping it back changes no outcome: the row is simply not moved.
#pragma once

#include <string>

namespace ys007 {

struct KeptBackRow {
  std::string table;   // the live table, as statements spell it: "DYS017"
  std::string key;     // the row's key columns as read: "CGSH='01', CPJH='P2507001'"
  std::string reason;  // what the copy would lose, or why the date is unknown

  // One line for a report: "kept back in DYS017 (CGSH='01', CPJH='P2'): ntxq holds 30, ...".
  std::string ToString() const { return "kept back in " + table + " (" + key + "): " + reason; }
};

}  // namespace ys007
