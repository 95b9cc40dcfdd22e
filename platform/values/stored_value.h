// StoredValue: one value exactly as the database handed it over.
//
// Rows keep what the driver returned (its storage class and bytes), not a
// value converted to the column's type, so that a copy written to a history
// table and a DELETE that addresses a row by its key use the very value that
// was read. Conversion to a typed Value happens only when a script asks for an
// item (stored_value_conversion.h).
//
// A StoredValue is a view: text and blob bytes are borrowed from the row or the
// caller that owns them and stay valid only as long as that owner.
#pragma once

#include <cstdint>
#include <string_view>

namespace ys007 {

class StoredValue {
 public:
  enum class Kind : std::uint8_t { kNull, kInteger, kReal, kText, kBlob };

  static StoredValue Null() { return StoredValue(); }
  static StoredValue Integer(std::int64_t v) { StoredValue s; s.kind_ = Kind::kInteger; s.integer_ = v; return s; }
  static StoredValue Real(double v) { StoredValue s; s.kind_ = Kind::kReal; s.real_ = v; return s; }
  static StoredValue Text(std::string_view bytes) { StoredValue s; s.kind_ = Kind::kText; s.bytes_ = bytes; return s; }
  static StoredValue Blob(std::string_view bytes) { StoredValue s; s.kind_ = Kind::kBlob; s.bytes_ = bytes; return s; }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  std::int64_t integer() const { return integer_; }  // only for kInteger
  double real() const { return real_; }               // only for kReal
  std::string_view bytes() const { return bytes_; }   // only for kText and kBlob

  // Same storage class and the same bits or bytes; what "unchanged" means for a copy.
  friend bool operator==(const StoredValue& a, const StoredValue& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
      case Kind::kNull: return true;
      case Kind::kInteger: return a.integer_ == b.integer_;
      case Kind::kReal: return a.real_ == b.real_ || (a.real_ != a.real_ && b.real_ != b.real_);
      case Kind::kText:
      case Kind::kBlob: return a.bytes_ == b.bytes_;
    }
    return false;
  }

 private:
  Kind kind_ = Kind::kNull;
  std::int64_t integer_ = 0;
  double real_ = 0;
  std::string_view bytes_;
};

}  // namespace ys007
