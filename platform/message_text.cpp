/*
 * Renders values as printable ASCII for error messages, working on bytes rather than characters; a
 * null text goes the same way as the non-text values.
 */
#include "platform/message_text.h"

#include <cstdio>

namespace ys007 {

std::string QuotedForMessage(std::string_view text) {
  // Counts input bytes, so 64 unprintable ones grow to 256 characters before the dots.
  constexpr std::size_t kShown = 64;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      out += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  if (text.size() > kShown) out += "...";
  out += "'";
  return out;
}

std::string ValueForMessage(const Value& value) {
  return value.kind() == ValueKind::kText && !value.is_null() ? QuotedForMessage(value.text()) : value.DebugString();
}

}  // namespace ys007
