// Rows keep every stored value exactly, whatever its kind and size.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/row.h"

namespace ys007 {
namespace {

TEST(RowTest, EveryValueComesBackAsItWentIn) {
  const std::string big(70000, 'x');  // makes the row's payload too long for 2-byte offsets
  const std::string nul_inside("a\0b", 3);
  struct Case {
    const char* name;
    std::vector<StoredValue> values;
  } cases[] = {
      {"no column", {}},
      {"small row",
       {StoredValue::Integer(std::numeric_limits<std::int64_t>::min()), StoredValue::Null(), StoredValue::Real(-0.0),
        StoredValue::Text(""), StoredValue::Text("应收\xff"), StoredValue::Blob(nul_inside), StoredValue::Blob(""),
        StoredValue::Integer(std::numeric_limits<std::int64_t>::max()), StoredValue::Real(0.1)}},
      {"wide row", {StoredValue::Text("first"), StoredValue::Text(big), StoredValue::Integer(7), StoredValue::Null(),
                    StoredValue::Text("last")}},
  };
  Row::Builder builder;
  for (const Case& c : cases) {
    for (const StoredValue& v : c.values) builder.Add(v);
    SharedRow row = builder.Build();  // the same builder serves every row
    ASSERT_EQ(row->size(), c.values.size()) << c.name;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_TRUE(row->at(i) == c.values[i]) << c.name << ", column " << i;
      EXPECT_EQ(row->at(i).kind(), c.values[i].kind()) << c.name << ", column " << i;
    }
  }
}

}  // namespace
}  // namespace ys007
