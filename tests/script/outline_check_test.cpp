/*
 * Pins the check that an outline's scenes cover the source paragraphs in order and are well
 * formed. check_outline_ranges returns a message for the first fault or nothing, which the helper
 * turns into "sound" so that tables can hold either. Most cases start from a sound scene and spoil
 * one thing in it.
 */
#include "script/outline_check.h"

#include <gtest/gtest.h>

#include "script/text_helpers.h"

namespace quillstead::script {
namespace outline_check_test {
namespace {

constexpr std::string_view kRange = "场景段号必须按顺序覆盖整个范围，且不能重叠";
constexpr std::string_view kForm = "场景地点、时间或人物格式有误";
constexpr std::string_view kUncovered = "场景大纲未覆盖全部原文";

// Sound in form, so a case that changes one member can fail only through that member or its range.
OutlineScene scene(std::uint64_t start, std::uint64_t end) {
  return {.int_ext = "内",
          .location = "书房",
          .time_of_day = "夜",
          .start_para = start,
          .end_para = end,
          .characters = {"林照"},
          .summary = "林照翻开旧信。"};
}

// Numbers first to last, both included; paragraph n spans n*10 to n*10+9.
std::vector<SourceParagraph> paragraphs(std::uint64_t first, std::uint64_t last) {
  std::vector<SourceParagraph> out;
  for (auto n = first; n <= last; ++n) out.push_back({n, {n * 10, n * 10 + 9}});
  return out;
}

std::string answer(const std::vector<OutlineScene>& scenes,
                   const std::vector<SourceParagraph>& paras) {
  return check_outline_ranges(scenes, paras).value_or("sound");
}

TEST(OutlineRanges, CoverageTable) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::string_view expected;
  };
  // Each scene must start one past the end of the scene before. Ranges that stop early, such as 5
  // to 8 of 9, break no such rule and get kUncovered instead, as does an empty outline; running
  // past the last paragraph is kRange.
  const Case cases[] = {
      {{{0, 4}, {5, 9}}, "sound"},    {{{0, 9}}, "sound"}, {{{0, 4}, {6, 9}}, kRange},  // gap
      {{{0, 5}, {5, 9}}, kRange},                                                       // overlap
      {{{1, 4}, {5, 9}}, kRange},   // not from the first paragraph
      {{{0, 4}, {5, 10}}, kRange},  // past the last
      {{{0, 4}, {5, 3}}, kRange},   // ends before it starts
      {{{0, 4}, {5, 8}}, kUncovered}, {{}, kUncovered},
  };
  for (const auto& c : cases) {
    std::vector<OutlineScene> scenes;
    for (auto [start, end] : c.ranges) scenes.push_back(scene(start, end));
    EXPECT_EQ(answer(scenes, paragraphs(0, 9)), c.expected) << c.ranges.size();
  }
  // The range runs from the first paragraph given, not from 0.
  EXPECT_EQ(answer({scene(3, 6)}, paragraphs(3, 6)), "sound");
  EXPECT_EQ(answer({scene(0, 6)}, paragraphs(3, 6)), kRange);
}

TEST(OutlineRanges, SceneForms) {
  struct Case {
    void (*edit)(OutlineScene&);
    std::string_view expected;
  };
  // Limits count characters, not bytes: 120 times 廊 is 360 bytes in UTF-8 and still passes, while
  // 121 fails. The same holds for the 500 characters of the summary. A list of 50 people passes
  // and 51 fails.
  const Case cases[] = {
      {[](OutlineScene& s) { s.int_ext = ""; }, kForm},
      {[](OutlineScene& s) { s.int_ext = "内/外"; }, "sound"},
      {[](OutlineScene& s) { s.int_ext = "INT"; }, kForm},
      {[](OutlineScene& s) { s.location = ""; }, kForm},
      {[](OutlineScene& s) {
         s.location.clear();
         for (int i = 0; i < 120; ++i) s.location += "廊";
       },
       "sound"},
      {[](OutlineScene& s) {
         s.location.clear();
         for (int i = 0; i < 121; ++i) s.location += "廊";
       },
       kForm},
      {[](OutlineScene& s) { s.time_of_day = "  "; }, kForm},
      {[](OutlineScene& s) {
         s.summary.clear();
         for (int i = 0; i < 500; ++i) s.summary += "字";
       },
       "sound"},
      {[](OutlineScene& s) { s.summary = "他走了。\n她留下。"; }, kForm},
      {[](OutlineScene& s) { s.characters.assign(50, "林照"); }, "sound"},
      {[](OutlineScene& s) { s.characters.assign(51, "林照"); }, kForm},
      {[](OutlineScene& s) { s.characters = {"林\r照"}; }, kForm},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The edited scene comes second, after a sound one, and the two still cover 0 to 9, so the
    // range can't be what fails.
    auto broken = scene(5, 9);
    cases[i].edit(broken);
    EXPECT_EQ(answer({scene(0, 4), broken}, paragraphs(0, 9)), cases[i].expected) << i;
  }
  // The range is judged before the form, and the first scene at fault decides.
  auto both = scene(0, 4);
  both.int_ext = "";
  both.end_para = 10;
  EXPECT_EQ(answer({both}, paragraphs(0, 9)), kRange);
  // Here the first scene has a bad form and the second leaves a gap at 5. Checking all ranges
  // before any form would answer kRange; kForm shows that each scene is finished before the next.
  auto bad_form = scene(0, 4);
  bad_form.int_ext = "";
  EXPECT_EQ(answer({bad_form, scene(6, 9)}, paragraphs(0, 9)), kForm);
}

TEST(OutlineRanges, SingleLineTest) {
  EXPECT_TRUE(is_single_line(" 林照 ", 4));
  EXPECT_FALSE(is_single_line(" 林照 ", 3));  // counted as given, blanks included
  // An ideographic space and a tab are blanks too, so a line made of them counts as empty.
  EXPECT_FALSE(is_single_line("\u3000\t", 10));
  EXPECT_FALSE(is_single_line("", 10));
  // A lone carriage return breaks the line just as \n does.
  EXPECT_FALSE(is_single_line("a\rb", 10));
}

}  // namespace
}  // namespace outline_check_test
}  // namespace quillstead::script
