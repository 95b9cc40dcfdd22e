// Many runs of one SELECT as one statement on SQLite (Statement::QueryEach).
//
// A dependant read runs once per parent: for a company's invoices, tens of
// thousands of runs of the same SELECT, each a reset, a bind and a search of
// its own. A group of runs goes instead as
//
//   SELECT <list>, ys007_group.key FROM json_each(?) AS ys007_group CROSS JOIN <table> WHERE <condition>
//
// with the group's values bound as one JSON array of arrays, one array of a
// run's values each, and every '?' of the SELECT written as
// json_extract(ys007_group.value, '$[i]'). CROSS JOIN keeps json_each the
// outer loop, so the rows come run after run, and json_extract gives each
// value the storage class its bound form would have (text, integer, null),
// compared under the same affinities. Only a SELECT of that plain shape (one
// table, a WHERE at most, no ORDER BY, GROUP BY, LIMIT or join) is grouped,
// and only values a JSON text carries as they are: texts of printable ASCII,
// integers and nulls. Anything else goes run by run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data/database.h"

namespace ys007::sqlite {

// The grouped form of `sql` with `parameters` '?', or nothing when it does
// not have the plain shape.
std::optional<std::string> GroupedSelect(std::string_view sql, int parameters);

// The values of runs first..end-1 as one JSON array of arrays, or nothing
// when a run gives another number of values or one JSON would not carry as it is.
std::optional<std::string> RunsAsJson(std::size_t first, std::size_t end, int parameters,
                                      const Statement::BindRun& bind);

}  // namespace ys007::sqlite
