// What the statements of a dated pair (dated_in_server.h) write and select,
// as SQL over the live table's columns: which rows' dates the database reads
// as the program reads them and lie in another year than the current one,
// and the value each history column gets from a row, with the condition
// under which that value is the row path's, value for value.
//
// A condition here may leave out a row the row path would move: the row
// walk meets it after the statements. It never takes in a row the row path
// would leave, keep back or write otherwise.
//
// The date (the row path reads it as DateTime::Parse does, and the host's
// calendar gives it its year, "%04d"):
//
//   backend     column declared as               readable, and of another year
//   PostgreSQL  timestamp without time zone,     from 0001-01-01 on, before 10000-01-01 (the server
//               date                             writes what else it holds as no date: BC, infinity),
//                                                and not in [YYYY-01-01, YYYY+1-01-01)
//               anything else                    none: the pair takes the row path
//   SQLite      any                              a text of ASCII bytes in one of the forms read
//                                                (YYYY-MM-DD, then ' ' or 'T' and HH:MM, :SS,
//                                                .fraction), a real day of year 0001 to 9999, a
//                                                real time, whose first four characters are not
//                                                YYYY; numbers and other texts stay for the walk
//
// The copies, by the column rules of the row path's copy (column_mapping.h):
//
//   history column           value                        exact where
//   of the same type         the live column, as stored   both tables declare it alike (else none)
//   the live table lacks     NULL                         always
//   char(n) from decimal(s)  PostgreSQL numeric or        the number has no more than s places, at
//                            integer: round(x, s) as      most 18 digits with them, and its text fits
//                            text; SQLite: an integer     n bytes; an SQLite real only below
//                            and s zeros, a real its      10^(15-s) and where that text reads back as
//                            printf('%.sf') text          it (then it is the shortest form the program
//                                                         reads, widened to s places); an SQLite
//                                                         text stays for the walk
//   char(n) from integer     its digits                   it is a 32-bit integer (PostgreSQL: of an
//                                                         integer type, or a numeric without
//                                                         places) whose digits fit n bytes
//   char(n) from char(m)     NULL                         the live value is null
//   a live column the        -                            the live value is null (a copy would lose it)
//   history lacks
//
// A history column converted to text must, on PostgreSQL, be declared as
// text of some kind, where the text goes in as the row path's bound text does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server_side/server_pair.h"
#include "platform/data/row_set_definition.h"

namespace ys007 {

// The rows whose `column` (declared as `declared`, null when the table
// declares no type) the program reads as a date whose year is another than
// `current_year` (four digits), for the backend whose rows are addressed by
// `address` (ctid, rowid); nothing when the database cannot tell them.
std::optional<std::string> OfAnotherYear(std::string_view address, const std::string& column,
                                         const std::string* declared, std::string_view current_year);

// One value of a copy: `sql` over the live table's columns, which is the row
// path's value wherever `exact` holds.
struct CopiedValue {
  std::string sql;
  std::string exact;
};

// The text the char(n) column `target` gets from `source`, a column of
// another type (declared as `declared`, null when the table declares none).
CopiedValue AsText(std::string_view address, const ColumnDefinition& source, const std::string* declared,
                   const ColumnDefinition& target);

// The whole copy of a pair: the history's columns and their values, in
// order, and the condition under which every one is the row path's (empty
// when always).
struct DatedCopy {
  std::vector<std::string> into_columns, values;
  std::string exact;
};

// Nothing when the pair's copies cannot be made by a statement as the row
// path makes them: a column of either table its definition lacks, a column
// the database generates or the history's save leaves out, a column of one
// type declared otherwise by the two tables, a converted column that
// PostgreSQL does not declare as text, or a pair whose definitions cannot be
// copied into each other at all (the row path then stops the step).
std::optional<DatedCopy> CopyOf(const ServerPair& pair);

}  // namespace ys007
