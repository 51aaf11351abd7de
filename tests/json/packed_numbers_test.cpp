#include "json/packed_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillstead::json {
namespace {

struct Column {
  const char* what;
  std::vector<std::int64_t> values;
};

class PackedNumbers : public testing::TestWithParam<Column> {};

TEST_P(PackedNumbers, ReadBackToTheSameNumbers) {
  const auto& values = GetParam().values;
  const auto text = pack_numbers(values);
  EXPECT_EQ(unpack_numbers(text), values) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Columns, PackedNumbers,
    testing::Values(Column{"none", {}}, Column{"small differences", {1, 2, 1, 1, 3, 0, 2}},
                    Column{"signed", {0, -1, 1, 15, -16, 16, 1000, -123456}},
                    Column{"spread indexes", {5, 9000, 17, 4321, 9999, 0}},
                    Column{"one far past the rest", {INT64_MAX, 1, 2, 3, INT64_MIN + 1}},
                    Column{"a long run", std::vector<std::int64_t>(5000, 1)}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (auto& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// The page reads the same layout: these texts are in its tests too.
TEST(PackedNumbersLayout, SmallNumbersTakeAFewBitsEach) {
  EXPECT_EQ(pack_numbers({1, 2, 1}), "DAtA");
  EXPECT_EQ(pack_numbers(std::vector<std::int64_t>(600, 1)).size(), 3u + 200u);
}

TEST(PackedNumbersLayout, RefusesWhatItDoesNotWrite) {
  for (const char* text : {"", "D", "DA=A", "DAt", "DAtAA", "DAtC", "gBAA", "BA_"})
    EXPECT_FALSE(unpack_numbers(text)) << text;
}

}  // namespace
}  // namespace quillstead::json
