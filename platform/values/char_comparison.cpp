/*
 * Compares char values after cutting the blanks at their ends. The Value overload admits only two
 * texts and hands them to the string_view one, and CharsEqual and CharsDiffer read its answer.
 * MostTrailingBlanks works the other way, from a trimmed text to the padding a column leaves room
 * for.
 */
#include "platform/values/char_comparison.h"

#include <algorithm>

namespace ys007 {
namespace {

// The number of characters of `text` if it is UTF-8, else the fewest any
// encoding the database may use could make of it (four bytes at most each).
int FewestCharacters(std::string_view text) {
  int characters = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t size = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
    // The length test comes first so that the loop never reads past the end of a cut-off sequence.
    bool whole = size != 0 && i + size <= text.size();
    for (std::size_t k = 1; whole && k < size; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    // One malformed sequence discards the count so far and rates the whole text by its bytes,
    // rounded up: 5 bytes give 2.
    if (!whole) return static_cast<int>((text.size() + 3) / 4);
    ++characters;
    i += size;
  }
  return characters;
}

}  // namespace

std::string_view WithoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::strong_ordering CompareChars(std::string_view a, std::string_view b) {
  // string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
  const int order = WithoutTrailingBlanks(a).compare(WithoutTrailingBlanks(b));
  if (order == 0) return std::strong_ordering::equal;
  return order < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
}

std::optional<std::strong_ordering> CompareChars(const Value& a, const Value& b) {
  if (a.is_null() || b.is_null() || a.kind() != ValueKind::kText || b.kind() != ValueKind::kText) return std::nullopt;
  return CompareChars(std::string_view(a.text()), std::string_view(b.text()));
}

bool CharsEqual(const Value& a, const Value& b) {
  const auto order = CompareChars(a, b);
  return order && *order == 0;
}

// Not the negation of CharsEqual: with a null or a non-text value both return false.
bool CharsDiffer(const Value& a, const Value& b) {
  const auto order = CompareChars(a, b);
  return order && *order != 0;
}

// For 'F1' and length 10 this is 8; a text already longer than the column gives 0, not a negative
// count.
int MostTrailingBlanks(std::string_view text, int length) { return std::max(0, length - FewestCharacters(text)); }

}  // namespace ys007
