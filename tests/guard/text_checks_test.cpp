/*
 * Checks the length and replay rules for a continuation text against a table of inputs and whole
 * expected results. Each row runs `check_continuation_text` with a mode, bounds, a prefix and two
 * reference texts, and compares the complete `Guard`, so an unexpected replay or cut point fails
 * as surely as a missing one. Two further tests call `replay_guard` and `normalize_replay_text`
 * directly, to pin positions behind a prefix and the indexes that normalisation keeps. Positions
 * are counted in characters, not bytes.
 */
#include "guard/text_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace quillstead::guard {
namespace text_checks_test {

// `count` distinct ideographs from `first` on, none of them punctuation.
std::string run_of(char32_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) text::append_utf8(out, first + static_cast<char32_t>(i));
  return out;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  const char* name;
  LengthMode mode;
  std::uint64_t min;
  std::uint64_t max;
  std::string prefix;
  std::string text;
  // Drops the sixty percent tolerance: 559 of 560 is then short, while without the flag 336 of 560
  // (exactly 60 %) passes and 335 does not.
  bool cut_by_limit;
  // The two references a replay may come from, reported as "beforeCursor" for this one and
  // "prevChapter" for the next.
  std::string before;
  std::string prev;
  Guard expected;
};

// Leaves the replay slot empty, so rows built with this also assert that nothing was taken for a
// replay.
Guard length_only(LengthCheck length, std::optional<std::uint64_t> cut = std::nullopt) {
  return Guard{std::nullopt, length, cut};
}

TEST(ContinuationTextCheck, FollowsTheLengthAndReplayRules) {
  const std::string ref80 = run_of(0x4E00, 80);
  // These ideographs take three bytes each in UTF-8, so `substr(0, 3 * n)` below keeps exactly n
  // characters and never splits one.
  const std::string filler = run_of(0x6000, 3000);  // no window of it lies in any reference
  // Length leaves out white space but the cut is an index into the raw text: "ab cd ef gh ij kl"
  // has 12 letters, the tenth is at index 13, and the cut of 15 takes the space after it too. In
  // line mode blank lines do not count and there is no tolerance, so 2 of 3 is short; the cut of
  // 12 is six letters with their six line ends. With two runs the single span ends at 8, and only
  // the range list holds 9 to 17 as well.
  const Case cases[] = {
      {"sentence end before the limit", LengthMode::Chars, 1, 10, "", "一二三四五。六七八九十甲乙",
       false, "", "", length_only(LengthLong{13, 10}, 6)},
      {"no sentence end", LengthMode::Chars, 1, 10, "", run_of(0x4E00, 13), false, "", "",
       length_only(LengthLong{13, 10}, 10)},
      {"spaces count as characters", LengthMode::Chars, 1, 10, "", "ab cd ef gh ij kl", false, "",
       "", length_only(LengthLong{12, 10}, 15)},
      {"sentence end beyond the limit is no cut point", LengthMode::Chars, 1, 10, "",
       run_of(0x4E00, 10) + "。", false, "", "", length_only(LengthLong{11, 10}, 10)},
      {"below sixty percent", LengthMode::Chars, 560, 1000, "", repeat("字", 335), false, "", "",
       length_only(LengthShort{335, 560, false})},
      {"at sixty percent", LengthMode::Chars, 560, 1000, "", repeat("字", 336), false, "", "",
       length_only(LengthOk{})},
      {"cut by the limit below the minimum", LengthMode::Chars, 560, 1000, "", repeat("字", 559),
       true, "", "", length_only(LengthShort{559, 560, true})},
      {"cut by the limit at the minimum", LengthMode::Chars, 560, 1000, "", repeat("字", 560), true,
       "", "", length_only(LengthOk{})},
      {"white space only", LengthMode::Chars, 1, 10, "", " \n\u3000", false, "", "",
       length_only(LengthShort{0, 1, false})},
      {"prefix counts toward the length", LengthMode::Chars, 1, 4, "一二三", "四五", false, "", "",
       length_only(LengthLong{5, 4}, 4)},
      {"two lines are short", LengthMode::Lines, 3, 6, "", "a\n\nb\n", false, "", "",
       length_only(LengthShort{2, 3, false})},
      {"lines keep the flag", LengthMode::Lines, 3, 6, "", "a\nb", true, "", "",
       length_only(LengthShort{2, 3, true})},
      {"eight lines are long", LengthMode::Lines, 3, 6, "", "a\nb\nc\nd\ne\nf\ng\nh", false, "", "",
       length_only(LengthLong{8, 6}, 12)},
      {"lines never replay", LengthMode::Lines, 1, 6, "", ref80, false, ref80, "",
       length_only(LengthOk{})},
      {"a run of 80 replays in a long text", LengthMode::Chars, 1, 100000, "",
       ref80 + filler.substr(0, 3 * 2420), false, ref80, "",
       Guard{Replay{80, run_of(0x4E00, 20), "beforeCursor", 0, 0, 80, {{0, 80}}}, LengthOk{},
             std::nullopt}},
      {"a run of 79 in 300 does not", LengthMode::Chars, 1, 100000, "",
       run_of(0x4E00, 79) + filler.substr(0, 3 * 221), false, ref80, "", length_only(LengthOk{})},
      {"a reference under eight letters never matches", LengthMode::Chars, 1, 100, "",
       "一二三四五六七", false, "一二三四五六七", "", length_only(LengthOk{})},
      {"full-width letters and punctuation", LengthMode::Chars, 1, 100, "", "ＡＢＣＤ１２３４",
       false, "a,b c-d\n12 34", "",
       Guard{Replay{8, "ＡＢＣＤ１２３４", "beforeCursor", 0, 0, 8, {{0, 8}}}, LengthOk{},
             std::nullopt}},
      {"copies after the first 2500 characters are unseen", LengthMode::Chars, 1, 100000, "",
       filler.substr(0, 3 * 2500) + ref80, false, ref80, "", length_only(LengthOk{})},
      {"a range reaches the next kept character", LengthMode::Chars, 1, 100, "",
       "一丁丂七丄丅丆万，丈", false, "", "一丁丂七丄丅丆万",
       Guard{Replay{8, "一丁丂七丄丅丆万，丈", "prevChapter", 0, 0, 9, {{0, 9}}}, LengthOk{},
             std::nullopt}},
      {"a prefix shifts ranges and lines", LengthMode::Chars, 1, 100, "前文\n",
       "一丁丂七\n丄丅丆万三", false, "一丁丂七丄丅丆万", "",
       Guard{Replay{8, "一丁丂七\n丄丅丆万三", "beforeCursor", 2, 3, 12, {{3, 12}}}, LengthOk{},
             std::nullopt}},
      {"before the cursor wins over the previous chapter", LengthMode::Chars, 1, 100, "",
       run_of(0x4E00, 10), false, run_of(0x4E00, 10), run_of(0x4E00, 10),
       Guard{Replay{10, run_of(0x4E00, 10), "beforeCursor", 0, 0, 10, {{0, 10}}}, LengthOk{},
             std::nullopt}},
      {"two runs give two ranges", LengthMode::Chars, 1, 100, "",
       run_of(0x4E00, 8) + "乙" + run_of(0x4E10, 8), false, run_of(0x4E00, 8) + run_of(0x4E10, 8),
       "",
       Guard{Replay{16,
                    run_of(0x4E00, 8) + "乙" + run_of(0x4E10, 8),
                    "beforeCursor",
                    0,
                    0,
                    8,
                    {{0, 8}, {9, 17}}},
             LengthOk{}, std::nullopt}},
      {"an empty text", LengthMode::Chars, 1, 10, "", "", false, ref80, "",
       length_only(LengthShort{0, 1, false})},
  };
  for (const auto& c : cases) {
    // The row's name is printed on a mismatch, as the loop keeps going after a failed row.
    EXPECT_EQ(check_continuation_text(c.mode, c.min, c.max, c.prefix, c.text, c.cut_by_limit,
                                      {c.before, c.prev}),
              c.expected)
        << c.name;
  }
}

TEST(ContinuationTextCheck, PrefixedRangesStartBehindThePrefix) {
  const std::string prefix = run_of(0x7000, 100);
  const std::string copied = run_of(0x4E00, 30);
  // The 100 prefix characters are not part of the compared text but move every reported position:
  // 0 to 30 becomes 100 to 130.
  auto replay = replay_guard(copied, copied, kBeforeCursor, prefix);
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->remove_from, 100u);
  EXPECT_EQ(replay->remove_to, 130u);
  // The sample stops at 20 characters although 30 were copied.
  EXPECT_EQ(replay->sample, run_of(0x4E00, 20));
  EXPECT_EQ(replay->skip_to, 1u);
}

TEST(ReplayNormalisation, KeepsLettersAndDigitsWithTheirIndex) {
  using V = std::vector<NormalChar>;
  // Full-width forms fold to plain lower case and punctuation is dropped, yet the index stays that
  // of the raw text: C is at 4 because the comma and the space before it still count.
  EXPECT_EQ(normalize_replay_text("Ａb, C１。字"),
            (V{{0, U'a'}, {1, U'b'}, {4, U'c'}, {5, U'1'}, {7, U'字'}}));
  // The limit counts raw characters, not kept ones: the first three are Ａ, b and the comma, so
  // only two entries remain.
  EXPECT_EQ(normalize_replay_text("Ａb, C１", 3), (V{{0, U'a'}, {1, U'b'}}));
  EXPECT_EQ(normalize_replay_text(""), V{});
}

}  // namespace text_checks_test
}  // namespace quillstead::guard
