// Rows keep every stored value exactly, whatever its kind and size.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/values/row.h"

namespace ys007 {
namespace {

// `columns` values, null but for those `present` gives.
std::vector<StoredValue> Sparse(std::size_t columns, const std::vector<std::pair<std::size_t, StoredValue>>& present) {
  std::vector<StoredValue> values(columns, StoredValue::Null());
  for (const auto& [column, value] : present) values[column] = value;
  return values;
}

TEST(RowTest, EveryValueComesBackAsItWentIn) {
  const std::string big(70000, 'x');    // makes the row's payload too long for 2-byte checkpoints
  const std::string medium(300, 'y');   // too long for 1-byte checkpoints
  const std::string short_text(127, 't');  // the longest text whose length takes one byte
  const std::string blob_bytes(128, 'b');  // the shortest whose length takes two
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const std::string nul_inside("a\0b", 3);
  // Values are found from a checkpoint every 8 columns; texts of every length
  // class in the groups before a value must be stepped over exactly.
  std::vector<StoredValue> many_columns;
  for (int i = 0; i < 40; ++i) {
    switch (i % 5) {
      case 0: many_columns.push_back(StoredValue::Text(i == 10 ? big : i == 20 ? medium : short_text)); break;
      case 1: many_columns.push_back(StoredValue::Real(1234.56 * i)); break;
      case 2: many_columns.push_back(StoredValue::Null()); break;
      case 3: many_columns.push_back(StoredValue::Blob(blob_bytes)); break;
      default: many_columns.push_back(StoredValue::Integer(std::int64_t{1} << i)); break;
    }
  }
  // Every third of 300 columns holds a value, texts of every length class among them.
  std::vector<std::pair<std::size_t, StoredValue>> present;
  for (std::size_t c = 2; c < 300; c += 3) {
    present.emplace_back(c, c % 2 == 0 ? StoredValue::Text(c == 200 ? big : c % 4 == 0 ? short_text : blob_bytes)
                                       : StoredValue::Integer(static_cast<std::int64_t>(c) * 1000));
  }
  const std::vector<StoredValue> sparse_groups = Sparse(300, present);
  struct Case {
    const char* name;
    std::vector<StoredValue> values;
  } cases[] = {
      {"no column", {}},
      {"small row",
       {StoredValue::Integer(std::numeric_limits<std::int64_t>::min()), StoredValue::Null(), StoredValue::Real(-0.0),
        StoredValue::Text(""), StoredValue::Text("应收\xff"), StoredValue::Blob(nul_inside), StoredValue::Blob(""),
        StoredValue::Integer(std::numeric_limits<std::int64_t>::max()), StoredValue::Real(0.1)}},
      // Integers and amounts go in fewer bytes when they fit; each must come back bit for bit.
      {"integers of every width",
       {StoredValue::Integer(0), StoredValue::Integer(127), StoredValue::Integer(-128), StoredValue::Integer(128),
        StoredValue::Integer(-32769), StoredValue::Integer(std::numeric_limits<std::int32_t>::max()),
        StoredValue::Integer(std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1)}},
      {"reals that are hundredths and reals that are not",
       {StoredValue::Real(377118.9), StoredValue::Real(-5.5), StoredValue::Real(0.0), StoredValue::Real(0.07),
        StoredValue::Real(19999999.99), StoredValue::Real(-19999999.99), StoredValue::Real(20000000.0),
        StoredValue::Real(0.001), StoredValue::Real(123.456), StoredValue::Real(0.1 + 0.2), StoredValue::Real(1e300),
        StoredValue::Real(nan), StoredValue::Real(infinity), StoredValue::Real(-infinity),
        StoredValue::Real(5e-324)}},
      {"medium row", {StoredValue::Real(1.25), StoredValue::Text(medium), StoredValue::Integer(-3)}},
      {"wide row", {StoredValue::Text("first"), StoredValue::Text(big), StoredValue::Integer(7), StoredValue::Null(),
                    StoredValue::Text("last")}},
      {"many columns past long texts", many_columns},
      // A row read without most of its columns is kept sparse: the values
      // present are found past the nulls, in groups of their own.
      {"a narrow balance row", Sparse(50, {{0, StoredValue::Text("01")}, {1, StoredValue::Text("1122")},
                                           {44, StoredValue::Text("2023")}, {47, StoredValue::Integer(-70000)},
                                           {49, StoredValue::Real(0.07)}})},
      {"a sparse row with more than a group of values", sparse_groups},
  };
  Row::Builder builder;
  for (const Case& c : cases) {
    for (const StoredValue& v : c.values) builder.Add(v);
    SharedRow row = builder.Build();  // the same builder serves every row
    ASSERT_EQ(row->size(), c.values.size()) << c.name;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_TRUE(row->at(i) == c.values[i]) << c.name << ", column " << i;
      if (c.values[i].kind() == StoredValue::Kind::kReal) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(row->at(i).real()), std::bit_cast<std::uint64_t>(c.values[i].real()))
            << c.name << ", column " << i;
      }
      EXPECT_EQ(row->at(i).kind(), c.values[i].kind()) << c.name << ", column " << i;
    }
  }
}

// A read of some columns builds its rows in the layout of all of them: each
// value in its place, nulls between and after, dense or sparse as the row
// comes out, the same as adding every column in turn.
TEST(RowTest, ASpreadReadMakesTheRowOfItsValuesInTheirPlaces) {
  struct Case {
    const char* name;
    RowSpread spread;
  } cases[] = {
      {"a few keys and the address", {{0, 1, 44, 49, 50}, 51}},
      {"most columns, past group ends", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 17, 23, 24, 25, 31, 32, 40}, 44}},
      {"a place after the last value", {{3}, 20}},
  };
  Row::Builder spread_builder, plain_builder;
  std::vector<std::string> texts;  // the bytes the text values borrow
  for (std::size_t k = 0; k < 20; ++k) texts.emplace_back(k + 1, 'k');
  for (const Case& c : cases) {
    std::vector<StoredValue> expected(c.spread.width, StoredValue::Null());
    spread_builder.SpreadAs(&c.spread);
    for (std::size_t k = 0; k < c.spread.place.size(); ++k) {
      const StoredValue value = k % 2 == 0 ? StoredValue::Text(texts[k])
                                           : StoredValue::Integer(static_cast<std::int64_t>(k) * 100000);
      expected[c.spread.place[k]] = value;
      spread_builder.Add(value);
    }
    const SharedRow row = spread_builder.Build();
    for (const StoredValue& v : expected) plain_builder.Add(v);
    const SharedRow plain = plain_builder.Build();
    ASSERT_EQ(row->size(), c.spread.width) << c.name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(row->at(i) == expected[i]) << c.name << ", column " << i;
      EXPECT_TRUE(plain->at(i) == expected[i]) << c.name << ", column " << i;
    }
  }
}

}  // namespace
}  // namespace ys007
