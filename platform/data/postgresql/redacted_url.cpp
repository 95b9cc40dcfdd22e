/*
 * Takes a connection URL apart once, in the constructor, into the text that may be shown and the
 * list of passwords left out of it. The parse runs left to right: scheme, user part, host and
 * path, then the query's parameters. Scrub later applies both results to a message and changes no
 * member.
 */
#include "platform/data/postgresql/redacted_url.h"

#include <algorithm>

namespace ys007 {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded; a malformed escape stays as written.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex: "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" at the end
    // is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // The search resumes after the inserted text, so a password "*" replaced by "***" is not found
  // again in its own replacement without end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

RedactedUrl::RedactedUrl(std::string_view url) : url_(url) {
  // A message may quote either spelling, so "p%40ss" is kept as written and as "p@ss".
  const auto add_secret = [this](std::string_view written) {
    if (written.empty()) return;
    secrets_.emplace_back(written);
    secrets_.push_back(PercentDecoded(written));
  };
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) {
    text_ = url;
    return;
  }
  std::size_t rest = scheme_end + 3;
  text_ = url.substr(0, rest);

  const std::size_t user_end = url.find_first_of("@/", rest);
  if (user_end != std::string_view::npos && url[user_end] == '@') {
    const std::string_view user_part = url.substr(rest, user_end - rest);
    const std::size_t colon = user_part.find(':');
    text_ += user_part.substr(0, colon);
    text_ += '@';
    if (colon != std::string_view::npos) add_secret(user_part.substr(colon + 1));
    rest = user_end + 1;
  }

  const std::size_t query = url.find('?', rest);
  text_ += url.substr(rest, query == std::string_view::npos ? std::string_view::npos : query - rest);
  if (query != std::string_view::npos) {
    std::string kept;
    std::string_view parameters = url.substr(query + 1);
    while (true) {
      const std::size_t amp = parameters.find('&');
      const std::string_view parameter = parameters.substr(0, amp);
      const std::size_t equals = parameter.find('=');
      // The name is compared decoded, so "pass%77ord=x" is left out too.
      if (PercentDecoded(parameter.substr(0, equals)) == "password") {
        if (equals != std::string_view::npos) add_secret(parameter.substr(equals + 1));
      } else {
        kept += (kept.empty() ? "" : "&") + std::string(parameter);
      }
      if (amp == std::string_view::npos) break;
      parameters.remove_prefix(amp + 1);
    }
    // When password was the only parameter, no bare '?' is left behind.
    if (!kept.empty()) text_ += "?" + kept;
  }
  // The longer spellings first, so that a shorter one inside them cannot leave pieces.
  std::sort(secrets_.begin(), secrets_.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string RedactedUrl::Scrub(std::string message) const {
  // The whole URL goes first: once a password inside it had become "***", it would no longer match
  // url_.
  ReplaceAll(message, url_, text_);
  for (const std::string& secret : secrets_) ReplaceAll(message, secret, "***");
  return message;
}

}  // namespace ys007
