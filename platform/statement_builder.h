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
// as different). Each condition is written so that the database selects at
// least the rows that match by type, and the row set checks every fetched row
// exactly (retrieval_filter.h):
//
//   column type    condition                    written as
//   char(n)        = :argument                  (col = ? OR col = ?)  the text, and the integer whose
//                                                                 digits it is (else null); the index
//                                                                 on the column stays usable
//                                               col = ?           where the database compares as the
//                                                                 columns are declared: the text, which
//                                                                 it reads as the column's type; the
//                                                                 plan the server keeps for the
//                                                                 statement is then as good as one made
//                                                                 for each run's values
//   char(n)        any other                    CAST(col AS TEXT) op operand
//   number kinds   any                          col IS NOT NULL  (the row set compares: a cast to a number
//                                                                 fails on PostgreSQL for a text column
//                                                                 that holds no number)
//   datetime       any                          col IS NOT NULL  (the row set compares)
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/row_set_definition.h"

namespace ys007 {

// How a retrieval argument is bound to one '?' of the SELECT.
enum class ArgumentForm {
  kText,               // the argument's text
  kIntegerIfIntegral,  // the integer whose plain digits the text is ("2024", "-7"), else null
};

struct BuiltStatement {
  std::string sql;
  // For each '?' in order: an index into the definition's arguments (SELECT)
  // or into its columns (DELETE, INSERT).
  std::vector<std::size_t> bound;
  // SELECT only, one per '?': the form its argument is bound in.
  std::vector<ArgumentForm> forms;
};

// `compares_as_declared`: Connection::ComparesAsDeclared.
BuiltStatement BuildSelect(const RowSetDefinition& definition, bool compares_as_declared = false);

// `null_keys[i]` tells whether the i-th key column (in column order) holds a
// null in the row to delete: that column is matched with IS NULL, because an
// equality never matches a null. Empty means no key is null.
BuiltStatement BuildDelete(const RowSetDefinition& definition, const std::vector<bool>& null_keys = {});

BuiltStatement BuildInsert(const RowSetDefinition& definition);

// Positions of the key columns, in column order.
std::vector<std::size_t> KeyColumns(const RowSetDefinition& definition);

}  // namespace ys007
