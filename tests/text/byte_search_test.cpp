#include "text/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace quillstead::text {
namespace {

constexpr auto npos = std::string_view::npos;

TEST(ByteSearch, FindsWhatTheStandardFindFinds) {
  struct Case {
    std::string_view haystack, needle;
    std::size_t from;
  };
  const std::string long_tail = std::string(40, 'x') + "ab";
  const std::string across = std::string(15, 'x') + "abc" + std::string(20, 'x');
  const Case cases[] = {
      {"", "", 0},
      {"abc", "", 1},
      {"abc", "", 4},
      {"abc", "abcd", 0},
      {"abc", "abc", 0},
      {"abc", "c", 0},
      {"abc", "a", 1},
      {"aaaa", "aa", 1},
      {long_tail, "ab", 0},  // only in the scalar tail
      {long_tail, "xab", 0},
      {across, "abc", 0},   // across the first 16-byte block's end
      {across, "abc", 16},  // starting past it
      {"林黛玉进了荣国府，林黛玉", "林黛玉", 1},
      {"山山山山山山山山山山山山山山山山山山水", "山水", 0},
  };
  for (const auto& c : cases) {
    const std::size_t want = c.from > c.haystack.size() ? npos : c.haystack.find(c.needle, c.from);
    EXPECT_EQ(find_bytes(c.haystack, c.needle, c.from), want)
        << "'" << c.needle << "' in '" << c.haystack << "' from " << c.from;
  }
}

// Texts of few letters put the probe bytes of the needle everywhere, so the
// whole comparison runs often and near the ends.
TEST(ByteSearch, AgreesWithTheStandardFindOnRandomTexts) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    const char letters = static_cast<char>(2 + round % 3);
    std::string hay(rng() % 80, 'a');
    for (auto& ch : hay) ch = static_cast<char>('a' + rng() % static_cast<unsigned>(letters));
    std::string needle(1 + rng() % 6, 'a');
    for (auto& ch : needle) ch = static_cast<char>('a' + rng() % static_cast<unsigned>(letters));
    const std::size_t from = hay.empty() ? 0 : rng() % (hay.size() + 1);
    ASSERT_EQ(find_bytes(hay, needle, from), std::string_view(hay).find(needle, from))
        << "'" << needle << "' in '" << hay << "' from " << from;
  }
}

}  // namespace
}  // namespace quillstead::text
