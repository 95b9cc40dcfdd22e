#include "platform/values/message_text.h"

#include <cstddef>
#include <cstdio>

namespace ys007 {
namespace {

constexpr std::size_t kShownCharacters = 64;

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when
// none does. The ranges of the second byte keep out overlong forms (C0, C1,
// E0 80..9F, F0 80..8F), surrogates (ED A0..BF) and code points beyond
// U+10FFFF (F4 90..BF, F5..FF).
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (InRange(lead, 0xc2, 0xdf)) {
    length = 2;
  } else if (InRange(lead, 0xe0, 0xef)) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (InRange(lead, 0xf0, 0xf4)) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() - at < length || !InRange(byte(1), low, high)) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!InRange(byte(k), 0x80, 0xbf)) return 0;
  }
  return length;
}

// C0 controls and DEL are one byte; the C1 controls U+0080..U+009F are C2 80..9F.
bool IsControl(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead < 0x20 || lead == 0x7f;
  return sequence.size() == 2 && lead == 0xc2 && static_cast<unsigned char>(sequence[1]) < 0xa0;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
    out += escaped;
  }
}

}  // namespace

std::string QuotedForMessage(std::string_view text) {
  std::string out = "'";
  std::size_t at = 0;
  for (std::size_t shown = 0; at < text.size() && shown < kShownCharacters; ++shown) {
    const std::size_t length = SequenceLength(text, at);
    const std::string_view sequence = text.substr(at, length == 0 ? 1 : length);
    if (length == 0 || IsControl(sequence)) {
      AppendEscaped(out, sequence);
    } else if (sequence == "'") {
      out += "''";
    } else {
      out += sequence;
    }
    at += sequence.size();
  }
  if (at < text.size()) out += "...";
  out += "'";
  return out;
}

std::string ValueForMessage(const Value& value) {
  return value.kind() == ValueKind::kText && !value.is_null() ? QuotedForMessage(value.text()) : value.DebugString();
}

}  // namespace ys007
