// How char values compare: as SQL's CHAR and PostgreSQL's char(n) compare,
// trailing blanks aside.
//
// A ledger filled by another tool may hold an invoice number as 'F1' in one
// table and as 'F1 ' (padded, as a CHAR column pads it) in another, and a
// year as '2024 '. Whatever type the column is declared with (CHAR, VARCHAR,
// TEXT or none), the reads of a run and every match the engine makes between
// char values take such values as equal, so that what belongs together moves
// together. Only blanks (' ', 0x20) at the end are ignored; the rest compares
// byte by byte as unsigned bytes, a shorter text first.
//
// This is for comparing only: a row is still addressed, and copied, by the
// bytes it was read with.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace ys007 {

// `text` without the blanks at its end.
std::string_view WithoutTrailingBlanks(std::string_view text);

// How `a` compares with `b`, trailing blanks aside.
std::strong_ordering CompareChars(std::string_view a, std::string_view b);

// The same for two text values; nullopt when either is null or not a text,
// so that every comparison with it is false, as by the value rules.
std::optional<std::strong_ordering> CompareChars(const Value& a, const Value& b);
bool CharsEqual(const Value& a, const Value& b);
bool CharsDiffer(const Value& a, const Value& b);

// The most blanks a text that equals `text` (given without trailing blanks)
// can end in and still fit a char column of `length`: the column counts bytes
// (GBK) or characters (a UTF-8 database), so the characters of `text` are
// counted as few as they can be, and no value that fits is missed.
int MostTrailingBlanks(std::string_view text, int length);

}  // namespace ys007
