// Parameters: the values of one run of a prepared statement in the form
// libpq takes them (PQsendQueryPrepared's values, lengths and formats).
//
// Guarantees: numbers and texts go in the server's text form (text_codec.h),
// copied because libpq wants them ending in a NUL byte; blobs go in binary
// form, unconverted; a null is a null pointer. A text holding a NUL byte,
// which PostgreSQL cannot store, is refused with kInvalidArgument naming the
// value's position.
//
// Lifetime: the pointers stay valid until the next Set or the end of the
// object; a blob's point into the StoredValue given, which must outlive
// their use. Reused run after run, so its buffers are allocated once.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/values/status.h"
#include "platform/values/stored_value.h"

namespace ys007::postgresql {

class Parameters {
 public:
  Status Set(std::span<const StoredValue> values);

  int count() const { return static_cast<int>(pointers_.size()); }
  const char* const* values() const { return pointers_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

}  // namespace ys007::postgresql
