// RedactedUrl: a PostgreSQL connection URL as it may be shown, without its
// password.
//
//   postgresql://[user[:password]@][host][:port][/dbname][?name=value&...]
//
// The password is dropped from the user part and any password=... parameter
// is left out, so "postgresql://ann:secret@db/ledger?password=x&sslmode=require"
// shows as "postgresql://ann@db/ledger?sslmode=require". The user part ends at
// the first '@' before the first '/', where the driver ends it too. Scrub
// takes the password out of any message that might quote it, such as the
// driver's complaint about a malformed URL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ys007 {

class RedactedUrl {
 public:
  explicit RedactedUrl(std::string_view url);

  const std::string& text() const { return text_; }
  // `message` with the URL shown redacted and every spelling of a password
  // it holds (as written, and decoded) replaced by "***".
  std::string Scrub(std::string message) const;

 private:
  std::string url_;
  std::string text_;
  std::vector<std::string> secrets_;
};

}  // namespace ys007
