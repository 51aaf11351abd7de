// Tying extracted items to the lines of a batch: the line list, names, the
// look-back for a name and one recorded piece of evidence.
#include "results/evidence.h"

#include <gtest/gtest.h>

namespace quillstead::ai::results {
namespace {

TEST(ChapterLines, SkipsBlankLinesButCountsTheirBytes) {
  const std::vector<ExtractPiece> pieces{{.text = "甲\n\n乙", .chapter_id = 4, .start = 300},
                                         {.text = "\u3000 \n丙\r", .chapter_id = 5, .start = 0}};
  const auto lines = chapter_lines(pieces);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (ChapterLine{U"甲", 0, 300, 303}));
  EXPECT_EQ(lines[1], (ChapterLine{U"乙", 0, 305, 308}));
  // A line of white space only is dropped; the carriage return stays.
  EXPECT_EQ(lines[2], (ChapterLine{U"丙\r", 1, 5, 9}));
}

TEST(ItemNames, AnAliasGivesTheItemsNameFirstThenAllAliases) {
  const std::vector<lore::Found> items{
      {.name = "青云宗", .kind = "faction"},
      {.name = "林照雪", .kind = "person", .aliases = {"照雪", "林师妹"}}};
  EXPECT_EQ(item_names(items, "林师妹"),
            (std::vector<std::u32string>{U"林照雪", U"照雪", U"林师妹"}));
  EXPECT_EQ(item_names(items, "无名"), (std::vector<std::u32string>{U"无名"}));
}

TEST(NameInRecentLines, LooksBackTwoLinesWithinThePieceNearestFirst) {
  const std::vector<ExtractPiece> pieces{{.text = "林照雪来了\n一\n林照雪又来了\n二\n照雪三"},
                                         {.text = "四\n五", .start = 100}};
  const auto lines = chapter_lines(pieces);
  const std::vector<std::u32string> names{U"", U"照雪"};
  struct Case {
    std::size_t index;
    std::optional<std::size_t> found;
  };
  // Line 5 opens the second piece: the name in line 4 is out of its reach.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{3, 2}, Case{4, 4}, Case{5, {}}}) {
    EXPECT_EQ(name_in_recent_lines(lines, c.index, names), c.found) << c.index;
  }
  const std::vector<std::u32string> four{U"四"};
  EXPECT_EQ(name_in_recent_lines(lines, 6, four), 5u);
  EXPECT_EQ(name_in_recent_lines(lines, 0, std::vector<std::u32string>{}), std::nullopt);
  EXPECT_EQ(name_in_recent_lines(lines, 0, std::vector<std::u32string>{U""}), std::nullopt);
}

TEST(RecordItemEvidence, TrackedFieldGivesObservationAtTheValuesFirstByte) {
  const std::vector<ExtractPiece> pieces{
      {.text = "林照雪入门。\n「她今年十六岁了」", .chapter_id = 9, .start = 10}};
  const auto lines = chapter_lines(pieces);
  std::vector<SourceItem> sources;
  std::vector<ChapterObservation> observations;
  const EvidenceContext context{lines, pieces, sources, observations, "林照雪", "person"};
  const lore::Found payload{.name = "林照雪", .kind = "person", .fields = {{"年龄", "十六岁"}}};
  record_item_evidence(context, {"年龄", "", "十六岁", 0, 1, 4}, payload);
  // An untracked field and an author category give a source only.
  record_item_evidence(context, {"外貌", "", "十六岁", 1, 1, 4}, payload);
  const EvidenceContext custom{lines, pieces, sources, observations, "林照雪", "custom:境界"};
  record_item_evidence(custom, {"年龄", "", "十六岁", 1, 1, 4}, payload);

  const std::int64_t second_line = 10 + 19;  // "林照雪入门。" is 18 bytes, then the line feed
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0], (SourceItem{payload, 9, 10, second_line + 27}));
  EXPECT_EQ(sources[1].source_start, second_line);
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_EQ(observations[0], (ChapterObservation{second_line + 12, "林照雪", "person", "年龄", "",
                                                 "十六岁", "「她今年十六岁了」", 9}));
}

TEST(ValueInLine, LettersAndDigitsThenNeighbouringPairs) {
  struct Case {
    std::string value;
    std::u32string line;
    bool exact_only;
    std::optional<std::size_t> at;
  };
  const std::vector<Case> cases{
      {"冻住周身三尺。", U"一剑冻住周身三尺", false, 2},  // the mark is dropped from the value only
      {"冻住周身三尺。", U"一剑冻住周身三尺", true, std::nullopt},
      {"青云外门", U"他是青云的门人外门", false, 2},                       // two of three pairs
      {"青云外门", U"青云之人", false, std::nullopt},                      // one of three
      {"一二三四五六七八九十百", U"甲一二三四五六七", false, 1},           // six of ten pairs
      {"一二三四五六七八九十百", U"甲一二三四五六", false, std::nullopt},  // five of ten
      {"青云宗", U"入青云宗", false, 1},
      {"青云宗", U"云宗与青云", false, std::nullopt},  // three characters: exact only
      {"！？", U"！？", false, std::nullopt},          // nothing left of the value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_in_line(c.line, value_form(c.value, c.exact_only), c.exact_only), c.at)
        << c.value;
  }
}

}  // namespace
}  // namespace quillstead::ai::results
