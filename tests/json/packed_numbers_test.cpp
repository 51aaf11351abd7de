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

struct BoundedColumn {
  const char* what;
  std::vector<std::int64_t> values;
  std::uint64_t bound;
};

class PackedBounded : public testing::TestWithParam<BoundedColumn> {};

TEST_P(PackedBounded, ReadBackToTheSameNumbersAndBound) {
  const auto& [what, values, bound] = GetParam();
  const auto text = pack_bounded(values, bound);
  const auto read = unpack_bounded(text);
  ASSERT_TRUE(read) << text;
  EXPECT_EQ(read->values, values) << text;
  EXPECT_EQ(read->bound, bound) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Columns, PackedBounded,
    testing::Values(BoundedColumn{"none", {}, 0}, BoundedColumn{"none below one", {}, 150},
                    BoundedColumn{"all zero below one", {0, 0, 0}, 1},
                    BoundedColumn{"a power of two", {0, 3, 1, 2}, 4},
                    BoundedColumn{"both widths", {0, 104, 105, 149, 7, 148}, 150},
                    BoundedColumn{"each below its bound", {0, 1, 2, 3, 4, 5, 6}, 7},
                    BoundedColumn{"wide", {0, 999'999'999, 123'456'789}, 1'000'000'000}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (auto& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// The page reads the same layout: these texts are in its tests too.
TEST(PackedBoundedLayout, EachNumberTakesItsFewestWholeBits) {
  // Below 3: 0 in one bit, 1 and 2 in two (as 2 + 1 = 3 and 2 + 2 = 4).
  EXPECT_EQ(pack_bounded({0, 1, 2}, 3), "DDa");
  // 150 people: 7 bits below 106, 8 above, where pack_numbers spends up to 9.
  std::vector<std::int64_t> spread;
  for (int i = 0; i < 600; ++i) spread.push_back((i * 37) % 150);
  EXPECT_LT(pack_bounded(spread, 150).size(), pack_numbers(spread).size());
  EXPECT_LE(pack_bounded(spread, 150).size(), 3u + (600u * 8 + 5) / 6);
}

TEST(PackedBoundedLayout, RefusesWhatItDoesNotWrite) {
  // Cut short, a stray digit, bits left over, numbers with no bound, a count past a million.
  for (const char* text : {"", "D", "DD", "DDa=", "DDaA", "DDq", "DA", "BAA", "AAAAgB"})
    EXPECT_FALSE(unpack_bounded(text)) << text;
  EXPECT_FALSE(unpack_bounded("ggggBB"));  // a million and more numbers below one
  EXPECT_TRUE(unpack_bounded("AA"));
  EXPECT_TRUE(unpack_bounded("DB"));
}

}  // namespace
}  // namespace quillstead::json
