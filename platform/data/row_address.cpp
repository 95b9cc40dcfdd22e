#include "platform/data/row_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace ys007 {
namespace {

// Whether address `a` comes before `b` where the table keeps its rows: a
// rowid by its number, a ctid "(page,item)" by its numbers in turn.
bool AddressBefore(const StoredValue& a, const StoredValue& b) {
  if (a.kind() == StoredValue::Kind::kInteger && b.kind() == StoredValue::Kind::kInteger) {
    return a.integer() < b.integer();
  }
  const std::string_view x = a.bytes(), y = b.bytes();
  std::size_t i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    const bool digit_x = std::isdigit(static_cast<unsigned char>(x[i])) != 0;
    const bool digit_y = std::isdigit(static_cast<unsigned char>(y[j])) != 0;
    if (digit_x && digit_y) {
      std::size_t end_x = i, end_y = j;
      while (end_x < x.size() && std::isdigit(static_cast<unsigned char>(x[end_x]))) ++end_x;
      while (end_y < y.size() && std::isdigit(static_cast<unsigned char>(y[end_y]))) ++end_y;
      // Numbers without leading zeros: the longer is the larger.
      if (end_x - i != end_y - j) return end_x - i < end_y - j;
      if (int c = x.substr(i, end_x - i).compare(y.substr(j, end_y - j)); c != 0) return c < 0;
      i = end_x;
      j = end_y;
    } else {
      if (x[i] != y[j]) return x[i] < y[j];
      ++i;
      ++j;
    }
  }
  return x.size() - i < y.size() - j;
}

// Address `a` as one number in the order AddressBefore gives: a rowid, or a
// ctid "(page,item)" as the page's number times 2^16 plus the item's.
std::optional<std::uint64_t> AddressNumber(const StoredValue& a) {
  if (a.kind() == StoredValue::Kind::kInteger) {
    return static_cast<std::uint64_t>(a.integer()) ^ (std::uint64_t{1} << 63);  // negative rowids first
  }
  const std::string_view text = a.bytes();
  std::uint64_t page = 0, item = 0;
  const char* end = text.data() + text.size();
  if (text.size() < 5 || text.front() != '(' || text.back() != ')') return std::nullopt;
  auto [after_page, page_error] = std::from_chars(text.data() + 1, end, page);
  if (page_error != std::errc() || after_page == end || *after_page != ',' || page >= (std::uint64_t{1} << 47)) {
    return std::nullopt;
  }
  auto [after_item, item_error] = std::from_chars(after_page + 1, end, item);
  if (item_error != std::errc() || after_item != end - 1 || item > 0xffff) return std::nullopt;
  return page << 16 | item;
}

}  // namespace

std::string AddressKey(const StoredValue& address) {
  if (address.kind() == StoredValue::Kind::kInteger) return "i" + std::to_string(address.integer());
  return "t" + std::string(address.bytes());
}

// Each address is read once, and sorted as a number where every address is one.
void SortByAddress(std::vector<BufferedRow*>& rows, std::size_t at) {
  std::vector<std::pair<std::uint64_t, BufferedRow*>> keys;  // a row has its own address
  keys.reserve(rows.size());
  for (BufferedRow* row : rows) {
    const std::optional<std::uint64_t> number = AddressNumber(row->row->at(at));
    if (!number) {
      std::stable_sort(rows.begin(), rows.end(), [at](const BufferedRow* a, const BufferedRow* b) {
        return AddressBefore(a->row->at(at), b->row->at(at));
      });
      return;
    }
    keys.emplace_back(*number, row);
  }
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keys[i].second;
}

}  // namespace ys007
