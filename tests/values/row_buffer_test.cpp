#include "platform/values/row_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ys007 {
namespace {

// A one-column row whose only value tells the rows apart.
BufferedRow Tagged(std::int64_t tag, bool is_new = false) {
  return {Row::Builder(1).Add(StoredValue::Integer(tag)).Build(), is_new};
}

std::int64_t TagOf(const BufferedRow& r) { return r.row->at(0).integer(); }

// Compares the buffer with the reference through both ways of reading it:
// indexed access and ForEach, which walks the storage around the gap.
void ExpectSame(const RowBuffer& buffer, const std::vector<BufferedRow>& reference, const std::string& when) {
  ASSERT_EQ(buffer.size(), reference.size()) << when;
  ASSERT_EQ(buffer.empty(), reference.empty()) << when;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    ASSERT_EQ(buffer.at(i).row, reference[i].row) << when << ", index " << i;
    ASSERT_EQ(buffer.at(i).is_new, reference[i].is_new) << when << ", index " << i;
  }
  std::size_t i = 0;
  bool in_order = true;
  buffer.ForEach([&](const BufferedRow& r) {
    in_order = in_order && i < reference.size() && r.row == reference[i].row;
    ++i;
  });
  EXPECT_TRUE(in_order && i == reference.size()) << when << ": ForEach disagrees with at()";
}

TEST(RowBufferTest, RandomInsertsAndRemovalsMatchAVector) {
  std::mt19937_64 random(20240607);  // fixed seed: the same sequence on every run
  auto below = [&random](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(random() % n); };

  RowBuffer buffer;
  std::vector<BufferedRow> reference;
  std::vector<SharedRow> every_row;  // to check that the buffer keeps no row it no longer holds
  std::int64_t next_tag = 0;

  for (int step = 0; step < 4000; ++step) {
    const std::string when = "step " + std::to_string(step);
    const std::size_t choice = below(10);
    if (choice < 5) {
      // Insert 0..40 rows anywhere, now and then many at once so the gap must grow past its doubling.
      const std::size_t count = below(10) == 0 ? below(41) : below(4);
      const std::size_t before = below(reference.size() + 1);
      std::vector<BufferedRow> rows;
      for (std::size_t k = 0; k < count; ++k) {
        rows.push_back(Tagged(next_tag++, below(2) == 0));
        every_row.push_back(rows.back().row);
      }
      reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(before), rows.begin(), rows.end());
      buffer.Insert(before, std::move(rows));
    } else if (choice < 9) {
      const std::size_t first = below(reference.size() + 1);
      const std::size_t count = below(reference.size() - first + 1) % 8;
      const std::vector<BufferedRow> removed = buffer.Remove(first, count);
      ASSERT_EQ(removed.size(), count) << when;
      for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(removed[k].row, reference[first + k].row) << when << ", removed " << k;
        ASSERT_EQ(removed[k].is_new, reference[first + k].is_new) << when << ", removed " << k;
      }
      reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(first),
                      reference.begin() + static_cast<std::ptrdiff_t>(first + count));
    } else if (below(20) == 0) {
      buffer.Clear();
      reference.clear();
    } else if (!reference.empty()) {
      // Entries are changed in place through at(), as a save does when it settles new rows.
      const std::size_t i = below(reference.size());
      buffer.at(i).is_new = !buffer.at(i).is_new;
      reference[i].is_new = !reference[i].is_new;
    }
    ExpectSame(buffer, reference, when);
    if (::testing::Test::HasFatalFailure()) return;
  }

  // A row is referenced by every_row, by the reference when it holds it, and
  // by the buffer exactly when the reference holds it: a removed row must not
  // stay alive in the gap.
  std::vector<bool> held(static_cast<std::size_t>(next_tag), false);
  for (const BufferedRow& r : reference) held[static_cast<std::size_t>(TagOf(r))] = true;
  for (const SharedRow& row : every_row) {
    const std::int64_t tag = row->at(0).integer();
    EXPECT_EQ(row.use_count(), held[static_cast<std::size_t>(tag)] ? 3 : 1) << "row " << tag;
  }
}

TEST(RowBufferTest, TheArchiveStepsAccessPatternsGiveTheVectorResult) {
  constexpr std::int64_t kRows = 20000;
  struct Case {
    const char* name;
    void (*run)(RowBuffer&, std::vector<BufferedRow>&);
  };
  // The references are built directly, in linear time, from what each pattern must leave.
  const Case cases[] = {
      {"walk from row 1 removing every other row",
       [](RowBuffer& buffer, std::vector<BufferedRow>& reference) {
         std::vector<BufferedRow> all;
         for (std::int64_t t = 0; t < kRows; ++t) {
           all.push_back(Tagged(t));
           buffer.AppendForTest(all.back());
         }
         // The walk keeps its row number when it removes the row in hand.
         std::size_t i = 0;
         bool remove = true;
         while (i < buffer.size()) {
           if (remove) {
             (void)buffer.Remove(i, 1);
           } else {
             ++i;
           }
           remove = !remove;
         }
         for (std::size_t k = 1; k < all.size(); k += 2) reference.push_back(all[k]);
       }},
      {"single inserts before row 1, reading the last row between them",
       [](RowBuffer& buffer, std::vector<BufferedRow>& reference) {
         for (std::int64_t t = 0; t < kRows; ++t) {
           BufferedRow r = Tagged(t, true);
           reference.push_back(r);
           buffer.Insert(0, {std::move(r)});
           // Reading does not move the gap; the next insert must still land in front.
           ASSERT_EQ(TagOf(buffer.at(buffer.size() - 1)), 0);
         }
         std::reverse(reference.begin(), reference.end());
       }},
      // A step hands all its rows over at once (to the delete buffer) and the
      // emptied buffer is filled again; the handed-over rows keep their order.
      {"every row moved out at once, then new rows in front of rows put back",
       [](RowBuffer& buffer, std::vector<BufferedRow>& reference) {
         std::vector<BufferedRow> all;
         for (std::int64_t t = 0; t < kRows; ++t) all.push_back(Tagged(t));
         buffer.Insert(0, all);
         (void)buffer.Remove(0, 1);  // the gap now stands in front of the rows
         std::vector<BufferedRow> moved = buffer.Remove(0, buffer.size());
         ASSERT_TRUE(buffer.empty());
         ASSERT_EQ(moved.size(), all.size() - 1);
         for (std::size_t k = 0; k < moved.size(); ++k) ASSERT_EQ(moved[k].row, all[k + 1].row) << "moved " << k;
         buffer.Insert(0, moved);
         buffer.Insert(0, {Tagged(-1, true)});
         reference.push_back(buffer.at(0));
         reference.insert(reference.end(), moved.begin(), moved.end());
       }},
  };
  for (const Case& c : cases) {
    RowBuffer buffer;
    std::vector<BufferedRow> reference;
    c.run(buffer, reference);
    ExpectSame(buffer, reference, c.name);
  }
}

}  // namespace
}  // namespace ys007
