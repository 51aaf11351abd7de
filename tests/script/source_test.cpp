/*
 * Checks how a range in a source text is carried across an edit, and how the parts of a source are
 * written as JSON. A text delta between the old and new text drives the mapping. map_line_source
 * takes UTF-16 positions and may refuse a range, while map_source_offset is tested with byte
 * offsets and a bias that picks a side when the exact spot is gone.
 */
#include "script/source.h"

#include <gtest/gtest.h>

namespace quillstead::script {
namespace source_test {
namespace {

using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

Range carried(std::string_view old_text, std::string_view new_text, std::uint64_t start,
              std::uint64_t end) {
  const auto delta = text::text_delta(old_text, new_text, false);
  const SourceEdit edit{old_text, new_text, delta};
  return map_line_source(&edit, start, end);
}

TEST(MapLineSource, FollowsTheEditOrRefusesARangeThatDoesNotFit) {
  // Without an edit the range comes back as it is.
  EXPECT_EQ(map_line_source(nullptr, 3, 9), (Range{{3, 9}}));
  // In the emoji row 2..6 covers two characters of two units each, and the inserted line adds four
  // units, giving 6..10. In the rewritten row two units become four, so 7..9 grows to 7..11.
  // Deleted lines leave an empty range where they stood, which differs from the refusal given to a
  // range that does not fit the old text.
  const struct {
    const char* what;
    const char* old_text;
    const char* new_text;
    std::uint64_t start, end;
    Range want;
  } cases[] = {
      {"reversed", "甲乙丙丁戊己庚辛壬癸", "甲乙丙丁戊己庚辛壬癸", 9, 3, std::nullopt},
      {"past the end", "甲乙丙", "甲乙丙", 1, 4, std::nullopt},
      {"inside a surrogate pair", "a😀b", "a😀b", 2, 4, std::nullopt},
      {"two units a side outside the BMP", "前\n😀😀b", "加一行\n前\n😀😀b", 2, 6, Range{{6, 10}}},
      {"a line inserted before", "甲乙\n丙丁戊", "新行\n甲乙\n丙丁戊", 3, 5, Range{{6, 8}}},
      {"the middle of its line rewritten", "前文不变\n开头中段结尾\n后文",
       "前文不变\n开头新的内容结尾\n后文", 7, 9, Range{{7, 11}}},
      {"its lines deleted", "甲\n乙\n丙\n丁", "甲\n丁", 2, 5, Range{{2, 2}}},
      {"its lines deleted at the end", "甲\n乙\n丙", "甲", 2, 5, Range{{1, 1}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(carried(c.old_text, c.new_text, c.start, c.end), c.want) << c.what;
}

TEST(MapSourceOffset, SpreadsAnUnmatchedRunOverItsReplacement) {
  const std::string old_text = "甲\nA1\nB1\nC1\nD1\n乙";
  const std::string new_text = "甲\nX9\nY9\n乙";
  const auto delta = text::text_delta(old_text, new_text, false);
  const SourceEdit edit{old_text, new_text, delta};
  const std::size_t x = new_text.find("X9");
  const std::size_t y = new_text.find("Y9");
  // Four old lines became two, so they are spread in proportion: B1, the second, lands on X9, and
  // D1, the fourth, on Y9. At line starts and at the end of D1 both biases agree.
  for (const auto bias : {Bias::Start, Bias::End}) {
    EXPECT_EQ(map_source_offset(edit, old_text.find("B1"), bias), x);
    EXPECT_EQ(map_source_offset(edit, old_text.find("D1"), bias), y);
    EXPECT_EQ(map_source_offset(edit, old_text.find("D1") + 2, bias), y + 2);
  }
  // The second old line of the run, with its middle changed: start bias at
  // the change's start, end bias at its end.
  EXPECT_EQ(map_source_offset(edit, old_text.find("A1") + 1, Bias::Start), x);
  EXPECT_EQ(map_source_offset(edit, old_text.find("A1") + 1, Bias::End), x + 2);
}

TEST(SourcePartsJson, KeysInTheirFixedOrder) {
  auto json =
      source_parts_json({{7, "第一章 \"雨\"", 0, 120, "07ee9607b4b1baeb"}, {8, "", 5, 5, ""}});
  ASSERT_TRUE(json);
  EXPECT_EQ(
      *json,
      R"([{"id":7,"title":"第一章 \"雨\"","body":{"start":0,"end":120},"hash":"07ee9607b4b1baeb"},)"
      R"({"id":8,"title":"","body":{"start":5,"end":5},"hash":""}])");
  // A failure would show as "?", so it cannot pass for an empty list.
  EXPECT_EQ(source_parts_json({}).value_or("?"), "[]");
}

}  // namespace
}  // namespace source_test
}  // namespace quillstead::script
