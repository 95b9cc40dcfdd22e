#include "platform/data/postgresql/row_reader.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace ys007::postgresql {
namespace {

// Type identifiers of the built-in types this backend reads as other than text.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kBpcharOid = 1042;

}  // namespace

Reading ReadingOf(Oid type) {
  switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid: return Reading::kInteger;
    case kFloat4Oid:
    case kFloat8Oid: return Reading::kReal;
    case kBoolOid: return Reading::kBoolean;
    case kByteaOid: return Reading::kBlob;
    case kBpcharOid: return Reading::kPaddedText;
    default: return Reading::kText;
  }
}

Result<SharedRow> ReadRow(const PGresult* result, int row, const std::vector<Reading>& readings,
                          Row::Builder& builder, int first) {
  for (int c = 0; c < static_cast<int>(readings.size()); ++c) {
    const int column = first + c;
    if (PQgetisnull(result, row, column)) {
      builder.Add(StoredValue::Null());
      continue;
    }
    const char* text = PQgetvalue(result, row, column);
    const auto size = static_cast<std::size_t>(PQgetlength(result, row, column));
    const std::string_view value(text, size);
    switch (readings[c]) {
      case Reading::kText: builder.Add(StoredValue::Text(value)); break;
      case Reading::kPaddedText: {
        // A char(n) value is its text without the blanks that pad it to n:
        // PostgreSQL ignores them when it compares char values and drops
        // them when it makes text of one, and pads the value again when it
        // is written back. Kept, they would make 'A1  ' differ from the 'A1'
        // that the database finds equal.
        const std::size_t end = value.find_last_not_of(' ');
        builder.Add(StoredValue::Text(value.substr(0, end == std::string_view::npos ? 0 : end + 1)));
        break;
      }
      case Reading::kInteger: {
        std::int64_t v = 0;
        const auto [end, error] = std::from_chars(text, text + size, v);
        if (error != std::errc() || end != text + size) {
          return Status::BadData("the server sent \"" + std::string(value) + "\" as an integer");
        }
        builder.Add(StoredValue::Integer(v));
        break;
      }
      case Reading::kReal: {
        double v = 0;
        const auto [end, error] = std::from_chars(text, text + size, v);
        if (error != std::errc() || end != text + size) {
          return Status::BadData("the server sent \"" + std::string(value) + "\" as a float");
        }
        builder.Add(StoredValue::Real(v));
        break;
      }
      case Reading::kBoolean: builder.Add(StoredValue::Integer(value == "t" ? 1 : 0)); break;
      case Reading::kBlob: {
        std::size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
        if (bytes == nullptr) return Status::DatabaseError("out of memory reading a bytea value");
        builder.Add(StoredValue::Blob(std::string_view(reinterpret_cast<const char*>(bytes), length)));
        PQfreemem(bytes);
        break;
      }
    }
  }
  return builder.Build();
}

}  // namespace ys007::postgresql
