// Conversion of a stored value into the typed value of its column.
//
// The database does not hold a column to its declared type, and the tables may
// have been written by other programs, so a column can hand back any storage
// class. What each column type takes:
//
//   column      integer            real                 text                    blob
//   char(n)     its digits         rendered as the      the bytes as they are   the bytes
//                                  database renders it
//                                  ("1.0", "0.1", "1.0e+20")
//   decimal(s)  exactly            the shortest         decimal text            BadData
//                                  decimal that reads
//                                  back as it, with s
//                                  places or more
//                                  (Decimal::FromDouble)
//   datetime    BadData            BadData              date-time text          BadData
//   integer     within 32 bits     integral, 32 bits    integral numeric text,  BadData
//                                                       within 32 bits
//   float       as a double        as is                numeric text            BadData
//
// A null stays a null of the column's kind (char → text, decimal, datetime,
// integer, float). No length check for char(n) and no rounding to s places for
// a decimal(s): the value is what was stored, so that it is never changed on
// its way through the program. A real has no decimal digits of its own; the
// shortest ones that give it back are the number it was written as, without
// the binary noise of its last bits and without losing a digit: 0.001 in a
// decimal(2) column reads as 0.001, which a copy that must keep two places
// refuses as it refuses the text '0.001'. Read with 15 significant digits
// instead, a large amount would come out changed (99999999999999.99 as
// 100000000000000.00). BadData messages name the value and the type expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/column_type.h"
#include "platform/values/status.h"
#include "platform/values/stored_value.h"
#include "platform/values/value.h"

namespace ys007 {

Result<Value> ToValue(const StoredValue& stored, const ColumnType& type);

// How a stored value is shown in a message: numbers as they are, texts quoted
// so that blanks and quotes are visible (message_text.h), "null" for a null.
std::string StoredValueForMessage(const StoredValue& stored);

// The integer whose plain decimal digits `text` is ("2024", "-7"; not "02",
// "+7" or "7.0"), or nullopt: a char column that holds that integer reads as
// this text, so a comparison by text must look for the integer too.
std::optional<std::int64_t> PlainInteger(std::string_view text);

}  // namespace ys007
