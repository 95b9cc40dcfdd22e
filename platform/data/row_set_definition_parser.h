// ParseRowSetDefinition: reads one row-set definition from its text form.
//
// The text is line based, in the syntax of definition_line.h: '#' comments,
// tokens separated by spaces or tabs, single-quoted strings that double a
// quote inside them ('it''s').
//
//   line                                       count    becomes
//   definition <name>                          1        RowSetDefinition::name
//   table <table>                              1        ::table
//   argument <name> string                     0..n     ::arguments, in line order
//   filter <Table.Column> <op> <operand>       0..n     ::filter, in line order
//   update <table>                             1        ::update_table
//   index <column> [<column> ...]              0..n     ::indexes
//   column <name> <Table.Column> <type> [key] [identity] [noupdate]
//                                              1..n     ::columns, in line order
//   label <language> '<text>'                  0..n     ::labels, one per language
//
//   element      rule
//   identifier   [A-Za-z_][A-Za-z0-9_]*: every name, table, argument, database
//                name part, index entry and label language. These names end up in SQL text, so
//                nothing else may pass.
//   Table.Column the database name as stored; Table must be the `table` line's
//                table, spelled the same; Column is kept as spelled
//   <type>       the text form of ColumnType::Parse: char(n), decimal(s),
//                datetime, integer, float
//   key          a key column of the update settings; at least one per definition
//   identity     a key the database generates on insert; needs `key`; at most one
//   noupdate     a column that update never writes (ColumnDefinition::updatable)
//   <op>         = <> < <= > >=
//   <operand>    :name, a declared argument, whose value is bound; or a literal
//                written into the SQL as it stands: a number (-12, 1, 0.5) or a
//                single-quoted string
//   update       must name the definition's own table, spelled the same
//   index        column parts of the definition's database names, as spelled
//
// Column names may not repeat (compared without regard to case), nor may
// database names. Lines may come in any order; cross references (filters to
// columns and arguments, index entries to columns) are checked once the whole
// text is read.
//
// Every error is Status::InvalidArgument, "<source name>:<line>: <what is
// wrong>"; problems of the text as a whole (a missing line, no key column) name
// the text's last line.
#pragma once

#include <string_view>

#include "platform/data/row_set_definition.h"
#include "platform/values/status.h"

namespace ys007 {

// Parses `text`; `source_name` (a file name) only prefixes the error messages.
Result<RowSetDefinition> ParseRowSetDefinition(std::string_view text, std::string_view source_name);

}  // namespace ys007
