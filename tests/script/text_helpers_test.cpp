/*
 * Checks small text helpers used on titles and script text: ordinal prefixes such as 第三集, Chinese
 * numerals, UTF-16 ranges turned into byte offsets, line breaks, and membership in a set of
 * characters. Each test is a table or a few direct calls and shares nothing with the others;
 * episode_number_of_title brings the prefix and numeral rules together.
 */
#include "script/text_helpers.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace {

TEST(StripOrdinalPrefix, Cases) {
  // An empty string means that the title was nothing but a prefix, while no value means that no
  // prefix with this unit was found. Separators such as ：, · and — go with the prefix, but | stays
  // in the title.
  const struct {
    const char* title;
    const char* unit;
    std::optional<std::string> want;
  } cases[] = {
      {"第一章 山门", "章", "山门"},       {"第12章：夜雨", "章", "夜雨"},
      {"第１２章·归来", "章", "归来"},     {"第二十三章", "章", ""},
      {"第叁拾章 — 终局", "章", "终局"},   {"第三集 风起", "集", "风起"},
      {"第三集 风起", "章", std::nullopt}, {"第章 无数", "章", std::nullopt},
      {"序章", "章", std::nullopt},        {"山门 第一章", "章", std::nullopt},
      {"第3章：风起", "章", "风起"},       {"  第 12 章 — 标题", "章", "标题"},
      {"第一百零八章", "章", ""},          {"第３章·　序", "章", "序"},
      {"第3章第4节", "章", "第4节"},       {"第3章1", "章", "1"},
      {"第三集 · 夜袭", "集", "夜袭"},     {"第三章 夜袭", "集", std::nullopt},
      {"第3.5集", "集", std::nullopt},     {"第集", "集", std::nullopt},
      {"第二亿章|外传", "章", "|外传"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ordinal_prefix(c.title, c.unit), c.want) << c.title;
}

TEST(FindOrdinalNumber, GivesTheTrimmedNumbersBytes) {
  const std::string title = " 第 二十 集";
  const auto range = find_ordinal_number(title, "集");
  ASSERT_TRUE(range);
  // The spaces around the number are left out of the range, so replacing those bytes keeps the
  // title's own spacing.
  EXPECT_EQ(title.substr(range->first, range->second - range->first), "二十");
  EXPECT_FALSE(find_ordinal_number("第 集", "集"));
  EXPECT_FALSE(find_ordinal_number("第萬章", "章"));
}

TEST(ChineseNumeral, Cases) {
  // No unit above 万: a hundred million is 一万万.
  const struct {
    // Skipped places are filled by a single 零, as in 10010. The last row reads as 429496 times 万
    // plus 7295, where 429496 is itself written with a 万.
    std::uint64_t n;
    const char* want;
  } cases[] = {
      {0, "零"},
      {1, "一"},
      {10, "十"},
      {11, "十一"},
      {20, "二十"},
      {21, "二十一"},
      {100, "一百"},
      {101, "一百零一"},
      {110, "一百一十"},
      {1000, "一千"},
      {1001, "一千零一"},
      {1005, "一千零五"},
      {1010, "一千零一十"},
      {10000, "一万"},
      {10010, "一万零一十"},
      {12345, "一万二千三百四十五"},
      {110000, "十一万"},
      {100000000, "一万万"},
      {4294967295, "四十二万九千四百九十六万七千二百九十五"},
  };
  for (const auto& c : cases) EXPECT_EQ(chinese_numeral(c.n), c.want) << c.n;
}

TEST(EpisodeNumberOfTitle, Cases) {
  // The old chapter number is stripped before the episode number is put in front, and a title with
  // nothing left gets no separator.
  EXPECT_EQ(episode_number_of_title(3, "第七章 山门"), "第三集 · 山门");
  EXPECT_EQ(episode_number_of_title(12, "第七章"), "第十二集");
  EXPECT_EQ(episode_number_of_title(1, "  夜雨 "), "第一集 · 夜雨");
  EXPECT_EQ(episode_number_of_title(2, ""), "第二集");
}

TEST(CharLimitOffset, CountsUtf16AndRefusesSurrogateHalves) {
  const std::string text = "a😀b";  // units: a=0, emoji 1..3, b=3..4; bytes: a=0, emoji 1..5, b=5..6
  const struct {
    std::uint64_t start, end;
    std::optional<std::pair<std::size_t, std::size_t>> want;
  } cases[] = {
      {0, 4, std::pair{0u, 6u}}, {1, 3, std::pair{1u, 5u}}, {3, 3, std::pair{5u, 5u}},
      {2, 3, std::nullopt},      {1, 2, std::nullopt},      {3, 1, std::nullopt},
      {0, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    // A range fits when both ends fall on whole characters, in order and within the text. Unit 2
    // lies inside the emoji, so it is refused as a start and as an end.
    const auto r = char_limit_offset(text, c.start, c.end);
    EXPECT_EQ(r ? std::optional(std::pair{r->start.value, r->end.value}) : std::nullopt, c.want)
        << c.start << ".." << c.end;
  }
}

TEST(FlattenLineBreaks, EachBreakBecomesOneSpace) {
  // The pair \r\n is one break, but \n\r is two, hence the double space before e.
  EXPECT_EQ(flatten_line_breaks("a\r\nb\rc\nd\n\re"), "a b c d  e");
}

// Whole characters only: a character whose first bytes open another one of
// the set, or whose bytes straddle two of them, is not in it.
TEST(CharInSet, FindsWholeCharacters) {
  struct Case {
    std::string_view set;
    char32_t c;
    bool in;
  };
  // ！ shares its first two bytes with ，, and the set "\xe4\xb8" is the first two of the three
  // bytes of 中, so a match on part of a character would wrongly succeed here.
  const Case cases[] = {
      {"，。！？", U'。', true},  {"，。！？", U'？', true}, {"，。！？", U'、', false},
      {"，。", U'！', false},     {"ab,.", U',', true},      {"ab,.", U'c', false},
      {"", U'a', false},          {"中", U'中', true},       {"中文", U'文', true},
      {"\xe4\xb8", U'中', false}, {"a中b", U'b', true},      {"：:", U':', true},
  };
  for (const auto& [set, c, in] : cases) EXPECT_EQ(char_in_set(set, c), in) << set;
}

}  // namespace
}  // namespace quillstead::script
