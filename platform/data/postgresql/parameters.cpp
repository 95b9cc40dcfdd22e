/*
 * Fills four parallel arrays, one slot per value: numbers and texts are written into an owned
 * string whose pointer is stored last, while nulls and blobs settle their slot and skip that step.
 */
#include "platform/data/postgresql/parameters.h"

#include <cstring>

#include "platform/data/postgresql/text_codec.h"

namespace ys007::postgresql {

Status Parameters::Set(std::span<const StoredValue> values) {
  // Sized before any pointer is taken, because growing the vector later could move the strings and
  // leave earlier pointers dangling.
  texts_.resize(values.size());
  pointers_.assign(values.size(), nullptr);
  lengths_.assign(values.size(), 0);
  formats_.assign(values.size(), 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const StoredValue& v = values[i];
    std::string& text = texts_[i];
    switch (v.kind()) {
      case StoredValue::Kind::kNull: continue;
      case StoredValue::Kind::kInteger: text = std::to_string(v.integer()); break;
      case StoredValue::Kind::kReal: text = RealText(v.real()); break;
      case StoredValue::Kind::kText:
        if (std::memchr(v.bytes().data(), '\0', v.bytes().size()) != nullptr) {
          return Status::InvalidArgument("value " + std::to_string(i + 1) +
                                         " is text with a NUL byte, which PostgreSQL cannot store");
        }
        text.assign(v.bytes());
        break;
      case StoredValue::Kind::kBlob:
        // An empty blob needs a non-null pointer, since libpq sends a null one as SQL NULL.
        pointers_[i] = v.bytes().empty() ? "" : v.bytes().data();
        lengths_[i] = static_cast<int>(v.bytes().size());
        formats_[i] = 1;
        continue;
    }
    // The length stays 0 because libpq ignores it for text-format values.
    pointers_[i] = text.c_str();
  }
  return Status::Ok();
}

}  // namespace ys007::postgresql
