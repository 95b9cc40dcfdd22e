// The SQL text of a row set's reads and saves, built from its definition.
//
// Every value that comes from outside the definition (retrieval arguments,
// column values) is a bound '?'; the only text written into the SQL is the
// definition's own names and literals, which the definition parser restricts
// to plain identifiers and numbers or quoted strings.
//
//   statement  text                                          bound, in order
//   SELECT     SELECT <db names> FROM <table> [WHERE ...]      retrieval arguments named by the filter
//   DELETE     DELETE FROM <update table> WHERE <key> = ? ...  the row's key values, as read
//   INSERT     INSERT INTO <update table> (<cols>) VALUES (?…) the row's updatable values, identity left out
// Comparisons of the SELECT follow the column's declared type, not the type
// the database happens to store (a table made by another tool may declare no
// type at all, and SQLite then compares the integer 2024 and the text '2024'
// as different), and a char column compares as SQL's CHAR does, trailing
// blanks aside (char_comparison.h), whatever it is declared as. Each
// condition is written so that the database selects at least the rows that
// match, and the row set checks every fetched row exactly (retrieval_filter.h):
//
//   column type    condition            written as
//   char(n)        = :argument          col IN (?, ?, ...)   the argument without its trailing blanks,
//                                                             then with 1, 2 ... blanks as far as a
//                                                             char(n) value can hold them (null for the
//                                                             rest of the n + 1), and, unless the database
//                                                             compares as the columns are declared, first
//                                                             the integer whose digits it is (else null).
//                                                             Equalities only, so that the index on the
//                                                             column stays usable under any collation and
//                                                             with the columns of the index after it: a
//                                                             range from 'x' to 'x!' would hold neither,
//                                                             and SQLite would use no index column after it
//                                       col >= ? AND col <= ?  where an equality comes before it in the
//                                                             filter and the database compares as declared
//                                                             (PostgreSQL) or the column holds only texts
//                                                             (SQLite's text affinity): the argument
//                                                             without its trailing blanks, and with as many
//                                                             as a char(n) value holds. PostgreSQL's
//                                                             planner uses a list of values on an index
//                                                             column after the first only when its
//                                                             statistics say so, and without them (a table
//                                                             never analysed) reads every row of the
//                                                             company for each key; SQLite builds a
//                                                             temporary index of the list at every run of
//                                                             the statement, which for the one-key reads
//                                                             of a step's dependants costs more than the
//                                                             read. A range after the equalities of the
//                                                             index's first columns both always use.
//                                                             Blanks sort after the text they end under
//                                                             every collation, and other texts the range
//                                                             may hold are checked away
//   char(n)        any other            rtrim(CAST(col AS TEXT), ' ') op operand   (bound without its
//                                                             trailing blanks)
//   number kinds   any                  col IS NOT NULL  (the row set compares: a cast to a number
//                                                         fails on PostgreSQL for a text column
//                                                         that holds no number)
//   datetime       any                  col IS NOT NULL  (the row set compares)
//
// A value that ends in more blanks than a char(n) value can hold is beyond
// what its column holds and is not found by an equality.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/row_set_definition.h"
#include "platform/values/stored_value.h"
#include "platform/values/value.h"

namespace ys007 {

// How a retrieval argument is bound to one '?' of the SELECT.
struct ArgumentForm {
  enum class Kind {
    kWithoutTrailingBlanks,  // the argument's text without its trailing blanks
    kPadded,                 // that text with `blanks` blanks, or null where a char(length) value could not hold them
    kMostPadded,             // that text with as many blanks as a char(length) value can hold
    kIntegerIfIntegral,      // the integer whose plain digits that text is ("2024", "-7"), else null
  };
  Kind kind = Kind::kWithoutTrailingBlanks;
  int blanks = 0;
  int length = 0;
  bool operator==(const ArgumentForm&) const = default;
};

// The value bound for one '?': a text, an integer or null.
struct BoundArgument {
  std::optional<std::string> text;
  std::optional<std::int64_t> integer;  // bound instead of the text when set
  bool operator==(const BoundArgument&) const = default;
};

// What `form` binds for `argument`, a text or a null (which binds a null).
BoundArgument BindArgument(const ArgumentForm& form, const Value& argument);
// The values to bind, which borrow from `arguments`.
std::vector<StoredValue> StoredValues(const std::vector<BoundArgument>& arguments);

// The condition that `column`, a char column of `type`, equals one argument,
// trailing blanks aside, and the form of each of its '?' in order (see the
// table above); `compares_as_declared` as for BuildSelect, `text_only`
// whether the column holds only texts (Connection::TextOnlyColumns).
struct CharEquality {
  std::string sql;
  std::vector<ArgumentForm> forms;
};
CharEquality BuildCharEquality(const std::string& column, const ColumnType& type, bool compares_as_declared,
                               bool follows_equality, bool text_only = false);

struct BuiltStatement {
  std::string sql;
  // For each '?' in order: an index into the definition's arguments (SELECT)
  // or into its columns (DELETE, INSERT).
  std::vector<std::size_t> bound;
  // SELECT only, one per '?': the form its argument is bound in.
  std::vector<ArgumentForm> forms;
};

// `compares_as_declared`: Connection::ComparesAsDeclared.
// With an `address` (a row's physical address, RowMover::RowAddress) it
// is read after the definition's columns, as one more value of each row.
// With `fetched`, only the columns it marks true are read, in order, then
// the address: the others are fetched later, by address, if something needs
// them (the row set puts the rows read back into the definition's layout).
// `text_only`, one per column of the definition when given, marks the columns
// that hold only texts (Connection::TextOnlyColumns).
BuiltStatement BuildSelect(const RowSetDefinition& definition, bool compares_as_declared = false,
                           std::string_view address = {}, const std::vector<bool>& fetched = {},
                           const std::vector<bool>& text_only = {});

// The definition's columns (those `fetched` marks, when given) as a SELECT
// reads them, then `address` if any.
std::string SelectList(const RowSetDefinition& definition, std::string_view address,
                       const std::vector<bool>& fetched = {});

// `null_keys[i]` tells whether the i-th key column (in column order) holds a
// null in the row to delete: that column is matched with IS NULL, because an
// equality never matches a null. Empty means no key is null.
BuiltStatement BuildDelete(const RowSetDefinition& definition, const std::vector<bool>& null_keys = {});

BuiltStatement BuildInsert(const RowSetDefinition& definition);

// Positions of the key columns, in column order.
std::vector<std::size_t> KeyColumns(const RowSetDefinition& definition);

// The key columns by their database names, in column order, as an ORDER BY
// list ("DYS013.CFPH, DYS013.CGSH"); empty for a definition without a key.
std::string KeyOrder(const RowSetDefinition& definition);

}  // namespace ys007
