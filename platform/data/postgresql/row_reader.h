// How the PostgreSQL backend reads the rows of an answer, which come in the
// server's text form, into Rows of StoredValues.
//
// Guarantees, by the column's type (ReadingOf):
//
//   smallint, integer, bigint    kInteger            its digits, all of them or a kBadData failure
//   real, double precision       kReal               the double its digits name (Infinity, NaN too)
//   boolean                      kInteger 1 or 0
//   bytea                        kBlob               the bytes, unescaped
//   char(n)                      kText               without the blanks that pad it
//   every other type             kText               as the server writes it
//
// so that a value written back as it was read (text_codec.h, parameters.h)
// arrives unchanged, and a char(n) value is what the server compares.
#pragma once

#include <libpq-fe.h>

#include <vector>

#include "platform/values/row.h"
#include "platform/values/status.h"

namespace ys007::postgresql {

// How the value of one result column becomes a StoredValue.
enum class Reading { kText, kPaddedText, kInteger, kReal, kBoolean, kBlob };

Reading ReadingOf(Oid type);

// Builds a Row over readings.size() columns of row `row` of `result` from
// column `first` on, column first + c read as readings[c]. kBadData for a
// number the server sent in a form that is not one; kDatabaseError when
// there is no memory for a bytea value.
Result<SharedRow> ReadRow(const PGresult* result, int row, const std::vector<Reading>& readings,
                          Row::Builder& builder, int first = 0);

}  // namespace ys007::postgresql
