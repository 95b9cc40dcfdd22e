// The reading of an SQLite trigger's text, which decides whether a move in
// the database may run past it: the statement it fires on, and every name
// its condition and body may use, however they are quoted, commented or
// qualified. No database: the text is all there is to read (SQLite alone
// has such triggers).

#include "platform/data/sqlite/trigger_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ys007 {
namespace {

bool Names(const TriggerText& read, const std::string& name) {
  return std::find(read.names.begin(), read.names.end(), name) != read.names.end();
}

TEST(TriggerTextTest, ReadsTheEventAndEveryNameOfTheBody) {
  const struct {
    const char* sql;
    const char* event;
    std::vector<std::string> named, not_named;
  } cases[] = {
      {"CREATE TRIGGER a AFTER INSERT ON DYS002ls FOR EACH ROW BEGIN INSERT INTO audit VALUES (NEW.CGSH); END",
       "insert", {"audit", "NEW", "CGSH"}, {"DYS002ls", "a"}},
      // A trigger named after an event, the table qualified and bracketed, a quote inside a string.
      {"CREATE TEMP TRIGGER \"delete\" BEFORE DELETE ON main.[DYS002] WHEN OLD.x = 'it''s' BEGIN SELECT 1; END",
       "delete", {"it's", "OLD"}, {"DYS002", "main"}},
      // A column named after an event; an ON in comments, which are no text of the trigger.
      {"CREATE TRIGGER t /* ON x */ AFTER UPDATE OF \"insert\" ON y -- ON z\n BEGIN DELETE FROM `q``r`; END",
       "update", {"q`r"}, {"x", "y", "z", "insert"}},
      // A table name in a quoted string counts: SQLite takes one for a name where a name belongs.
      {"CREATE TRIGGER t AFTER INSERT ON h BEGIN INSERT INTO 'dys002' VALUES (1); END", "insert", {"dys002"}, {"h"}},
      // Not a trigger's text: no event, and every name counts, its own table's too.
      {"CREATE VIEW v AS SELECT * FROM DYS002", "", {"DYS002", "v"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const TriggerText read = ReadTriggerText(c.sql);
    EXPECT_EQ(read.event, c.event);
    for (const std::string& name : c.named) EXPECT_TRUE(Names(read, name)) << name;
    for (const std::string& name : c.not_named) EXPECT_FALSE(Names(read, name)) << name;
  }
}

}  // namespace
}  // namespace ys007
