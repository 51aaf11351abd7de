/*
 * Covers the numbering behind default titles, from spelling a number, through wrapping it as a
 * chapter, episode or volume title, to searching for a title not yet in use. The search gets its
 * title maker and its probe as callables, so these tests need no database.
 */
#include "chapters/titles.h"

#include <gtest/gtest.h>

#include <set>

#include "script/text_helpers.h"

namespace quillstead::chapters {
namespace {

// Numbers are split at 10000 and the upper part is spelt by the same rule: 4294967295 is 429496 万
// 7295, and 429496 is in turn 42 万 9496. A lower part under 1000 takes 零 first, so 10015 has it
// and 105000 does not. Ten drops its 一 only at the very start: 十五万 style for 110000 as 十一万, but
// 一万零一十五 for 10015.
TEST(ChapterNumerals, FollowTheWanGroupingRule) {
  const struct {
    std::uint64_t n;
    const char* want;
  } cases[] = {
      {0, "零"},
      {1, "一"},
      {7, "七"},
      {10, "十"},
      {11, "十一"},
      {19, "十九"},
      {20, "二十"},
      {101, "一百零一"},
      {110, "一百一十"},
      {1001, "一千零一"},
      {1010, "一千零一十"},
      {2000, "二千"},
      {9999, "九千九百九十九"},
      {10000, "一万"},
      {10001, "一万零一"},
      {10010, "一万零一十"},
      {10015, "一万零一十五"},
      {11000, "一万一千"},
      {100000, "十万"},
      {110000, "十一万"},
      {105000, "十万五千"},
      {1000100, "一百万零一百"},
      {100000000, "一万万"},
      {4294967295, "四十二万九千四百九十六万七千二百九十五"},
  };
  for (const auto& c : cases) EXPECT_EQ(script::chinese_numeral(c.n), c.want) << c.n;
}

// The bool argument picks the form: false gives a chapter in numerals, true an episode in digits.
TEST(DefaultTitles, NovelChaptersInNumeralsEpisodesInDigitsVolumesInNumerals) {
  const struct {
    std::uint32_t n;
    const char* chapter;
    const char* episode;
    const char* volume;
  } cases[] = {
      {1, "第一章", "第1集", "第一卷"},
      {10, "第十章", "第10集", "第十卷"},
      {11, "第十一章", "第11集", "第十一卷"},
      {20, "第二十章", "第20集", "第二十卷"},
      {101, "第一百零一章", "第101集", "第一百零一卷"},
      {10015, "第一万零一十五章", "第10015集", "第一万零一十五卷"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_chapter_title(c.n, false), c.chapter);
    EXPECT_EQ(default_chapter_title(c.n, true), c.episode);
    EXPECT_EQ(default_volume_title(c.n), c.volume);
  }
}

TEST(FirstFreeTitle, StartsAtTheGivenNumberAndSkipsTakenTitles) {
  const struct {
    std::uint32_t first;
    std::set<std::string> taken;
    const char* want;
  } cases[] = {
      {1, {}, "第一章"},
      {3, {"第一章", "第三章"}, "第四章"},  // a free lower number stays free
      {3, {"第一章", "第三章", "第四章"}, "第五章"},
      {2, {"第二章 风起"}, "第二章"},  // only exact titles count
      {1, {"第1章"}, "第一章"},
  };
  for (const auto& c : cases) {
    auto got = first_free_title(
        c.first, [](std::uint32_t n) { return default_chapter_title(n, false); },
        [&](std::string_view t) -> std::expected<bool, int> {
          // The probe answers whether a title is taken, so true sends the search on to the next
          // number.
          return c.taken.contains(std::string(t));
        });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want) << c.first;
  }
}

TEST(FirstFreeTitle, AFailedProbeEndsTheSearch) {
  int probes = 0;
  auto got = first_free_title(1, default_volume_title,
                              [&](std::string_view) -> std::expected<bool, std::string> {
                                // The first probe reports 第一卷 as taken and the second fails. The
                                // error must come back unchanged, with no third probe; read as a
                                // plain answer, it would pass for a free or a taken title.
                                if (++probes == 2)
                                  return std::unexpected(std::string("disk I/O error"));
                                return true;
                              });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "disk I/O error");
  EXPECT_EQ(probes, 2);
}

}  // namespace
}  // namespace quillstead::chapters
