// The text forms in which the PostgreSQL backend writes values for the
// server: a bound number, an element of an array's text, a field of a line
// of COPY's text format.
//
// Guarantees: the server reads each form with the input function of the type
// it meets, as it reads a bound text, so a value sent in any of these forms
// arrives as the same value. A real goes as the shortest digits that read
// back as the same double (Infinity, -Infinity, NaN spelled as the server
// spells them). A form that cannot carry a value says so (false) rather than
// send something else: the caller then sends the value another way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/data/database.h"
#include "platform/values/stored_value.h"

namespace ys007::postgresql {

// The shortest digits that read back as the same double, in a form both
// float and numeric columns accept.
std::string RealText(double value);

// Adds `value` to the text of an array, "{" and its elements so far; false for
// a value an array's text cannot carry (a blob, text with a NUL byte).
bool AppendElement(std::string& array, const StoredValue& value);

// The values `bind` gives for runs first..end-1 of a statement of
// `parameters` parameters as one array text per parameter, its elements in
// run order: a group of runs sent as one statement over arrays. Nothing when
// a run gives another number of values or one an array cannot carry.
std::optional<std::vector<std::string>> ArraysOfRuns(std::size_t parameters, std::size_t first, std::size_t end,
                                                     const Statement::BindRun& bind);

// Adds `value` as one field of a line of COPY's text format, a tab before
// every field but the first; false for a value that the row-by-row INSERT
// would bind otherwise (a blob, which goes in binary form) or that text cannot
// carry (a NUL byte).
bool AppendCopyField(std::string& line, const StoredValue& value, bool first);

}  // namespace ys007::postgresql
