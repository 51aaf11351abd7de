#include "text/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// Texts and word lists drawn from a few pieces that share lead bytes, cut
// characters among them, so that openings agree often and words of one or
// no byte come too.
TEST(AnyWord, AnswersAsEachWordFoundInTurn) {
  const std::string_view pieces[] = {"心", "想", "心想", "暗", "a", "", "\xE5", "\xBF\x83", "，"};
  std::mt19937 rng(11);
  const auto draw = [&](std::size_t most) {
    std::string out;
    for (std::size_t n = rng() % (most + 1); n > 0; --n) out += pieces[rng() % std::size(pieces)];
    return out;
  };
  std::size_t found = 0, opened = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> owned(1 + rng() % 5);
    for (auto& w : owned) w = draw(round % 7 == 0 ? 1 : 3);
    const std::vector<std::string_view> words(owned.begin(), owned.end());
    const AnyWord any(words);
    const std::string text = draw(12);
    std::size_t first = npos;
    bool in = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      in = in || std::string_view(text).find(words[i]) != npos;
      if (first == npos && std::string_view(text).starts_with(words[i])) first = i;
    }
    ASSERT_EQ(any.in(text), in) << text;
    ASSERT_EQ(any.opening(text), first) << text;
    found += in;
    opened += first != npos;
  }
  EXPECT_GT(found, 300u);
  EXPECT_GT(opened, 300u);
}

// Several lists in one pass: each list's bit as its own AnyWord answers,
// the pass going on past the first list found.
TEST(AnyWord, TellsEachListFoundInOnePass) {
  const std::string_view pieces[] = {"心", "想", "心想", "说",       "暗",
                                     "a",  "",   "\xE5", "\xBF\x83", "，"};
  std::mt19937 rng(12);
  const auto draw = [&](std::size_t most) {
    std::string out;
    for (std::size_t n = rng() % (most + 1); n > 0; --n) out += pieces[rng() % std::size(pieces)];
    return out;
  };
  std::size_t both = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::vector<std::string>> owned(1 + rng() % 3);
    std::vector<std::vector<std::string_view>> lists;
    for (auto& list : owned) {
      list.resize(1 + rng() % 3);
      for (auto& w : list) w = draw(round % 7 == 0 ? 1 : 3);
      lists.emplace_back(list.begin(), list.end());
    }
    const std::vector<std::string_view> none;
    const auto& second = lists.size() > 1 ? lists[1] : none;
    const auto& third = lists.size() > 2 ? lists[2] : none;
    const AnyWord any({lists[0], second, third});
    const std::string text = draw(12);
    std::uint32_t want = 0;
    for (std::size_t i = 0; i < lists.size(); ++i)
      if (AnyWord(lists[i]).in(text)) want |= 1u << i;
    ASSERT_EQ(any.lists_in(text), want) << text;
    ASSERT_EQ(any.in(text), want != 0) << text;
    both += (want & 3) == 3;
  }
  EXPECT_GT(both, 200u);
}

}  // namespace
}  // namespace quillstead::text
