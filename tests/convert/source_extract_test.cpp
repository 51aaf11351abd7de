/*
 * Checks how a chapter's text is cut into lines for conversion, each with its position, its share
 * of dialogue and its likely speakers, and how a passage gathers the cards, stage hints and word
 * count that go with it. The cards are loaded once per test and matched against the text, so
 * people, places and speakers all come from the same context. Positions count UTF-16 units from
 * the start of the chapter, even for a partial range, while shares and word counts go by
 * characters. Ranges that do not fit the text are refused.
 */
#include "convert/source_extract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_book.h"
#include "text/utf8.h"

namespace quillstead::convert {
namespace source_extract_test {
namespace {

using ai::structure::ChapterAnalysis;
using ai::structure::ChapterStage;

// Cards as the book keeps them: 张三 and 李四 people, 山门 a place, 阿四 an
// alias of 李四, 王五 a person no line of the texts below names.
class SourceExtract : public testing::FixtureBook {
 protected:
  void SetUp() override {
    testing::exec_ok(conn,
                     "INSERT INTO entities(id,type,name) VALUES (1,'person','张三'),"
                     "(2,'person','李四'),(3,'place','山门'),(4,'person','王五');"
                     "INSERT INTO entity_aliases (entity_id, alias) VALUES (2, '阿四');");
    auto loaded = load_card_context(conn);
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cards = std::move(*loaded);
  }

  // Stages are set only when given, so a chapter without them keeps the default stage view.
  static ChapterAnalysis chapter(std::string text, std::vector<ChapterStage> stages = {}) {
    ChapterAnalysis c;
    c.id = 5;
    c.title = "第一章";
    c.content = std::move(text);
    if (!stages.empty()) c.stage_view.stages = std::move(stages);
    return c;
  }
  // The matcher knows every card, but only the two people listed here can be speakers; that is why
  // 山门 beside a quote names nobody.
  std::vector<SourceLine> lines_of(std::string_view text) {
    const auto matcher = mentions::build_mention_matcher(cards.entities);
    const std::vector<MentionedCard> people = {{1, "张三", {}}, {2, "李四", {"阿四"}}};
    return source_lines(text, 0, matcher, people);
  }

  CardContext cards;
};

TEST_F(SourceExtract, LinesCarryTheirPositionsDialogueAndSpeakers) {
  const std::string gap15(15, 'x');
  const std::string gap16(16, 'x');
  struct Case {
    const char* name;
    std::string line;
    std::uint64_t dialogue;
    std::vector<std::string> speakers;
  };
  // Dialogue is the whole percentage of characters between the quotes, the marks themselves left
  // out and the fraction cut: 张三说：“走吧。” has 3 of 9, so 33. Sixteen x's give 1 of 21, 4.76, so 4. A
  // name counts as speaker with up to 15 characters between it and the quote. An alias is reported
  // under the card's name, and a speaker found twice is listed once.
  const Case cases[] = {
      {"name before the quote", "张三说：“走吧。”", 33, {"张三"}},
      {"name after the quote", "“你来了。”李四笑道", 40, {"李四"}},
      {"15 apart", "张三" + gap15 + "“走”", 5, {"张三"}},
      {"16 apart", "张三" + gap16 + "“走”", 4, {}},
      {"unclosed quote", "张三说：「走吧。”", 0, {}},
      {"alias, twice", "阿四说：“嗯”，李四又说“好”", 13, {"李四"}},
      {"two speakers in byte order", "张三和李四齐声：“好”", 9, {"张三", "李四"}},
      {"a card that is no person of the passage", "山门前：“站住”", 25, {}},
      {"empty line", "", 0, {}},
  };
  for (const auto& c : cases) {
    const auto lines = lines_of(c.line);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].dialogue, c.dialogue) << c.name;
    EXPECT_EQ(lines[0].speakers, c.speakers) << c.name;
    EXPECT_EQ(lines[0].end - lines[0].start, text::utf16_length(c.line)) << c.name;
  }
}

TEST_F(SourceExtract, PositionsCountUtf16UnitsFromTheRangeStart) {
  // 𠀀 lies outside the Basic Multilingual Plane: two units, one character.
  const auto lines = lines_of("甲𠀀\n\n“𠀀”\n");
  ASSERT_EQ(lines.size(), 4u);
  // 甲 takes unit 0 and 𠀀 units 1 and 2, so the first line ends at 3 and its line feed is unit 3.
  // The final line feed opens one more, empty line at 10.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> spans = {
      {0, 3}, {4, 4}, {5, 9}, {10, 10}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].index, i);
    EXPECT_EQ((std::pair{lines[i].start, lines[i].end}), spans[i]) << i;
  }
  EXPECT_EQ(lines[2].dialogue, 33u);  // one of three characters
}

TEST_F(SourceExtract, ExtractsAPassageWithItsCardsStagesAndWords) {
  const std::string text = "第一段 阿四上山。\n张三说：“走。”\n山门外无人。";
  const auto stage = [](std::string title, std::uint64_t start, std::uint64_t end) {
    ChapterStage s;
    s.title = std::move(title);
    s.start = start;
    s.end = end;
    return s;
  };
  const auto source = chapter(text, {stage("开端", 0, 11), stage("远处", 100, 120)});
  auto whole = extract_scene_source(cards, source);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->text, text);
  EXPECT_EQ(whole->title, "第一章");
  ASSERT_EQ(whole->lines.size(), 3u);
  EXPECT_EQ(whole->lines[0].start, 0u);
  EXPECT_EQ(whole->people, (std::vector<MentionedCard>{{1, "张三", {}}, {2, "李四", {"阿四"}}}));
  EXPECT_EQ(whole->places, (std::vector<MentionedCard>{{3, "山门", {}}}));
  EXPECT_EQ(whole->stage_hints, (std::vector<std::string>{"段0–1：开端"}));
  EXPECT_EQ(whole->word_count, text::char_count(text) - 3);  // a blank and two line feeds

  // The second line alone: absolute positions, the range's own cards.
  const auto at = whole->lines[1];
  auto part = extract_scene_source(cards, source, Utf16Span{at.start, at.end});
  ASSERT_TRUE(part) << part.error().text();
  ASSERT_EQ(part->lines.size(), 1u);
  EXPECT_EQ(part->lines[0].start, at.start);
  EXPECT_EQ(part->lines[0].speakers, (std::vector<std::string>{"张三"}));
  EXPECT_EQ(part->people, (std::vector<MentionedCard>{{1, "张三", {}}}));
  EXPECT_TRUE(part->places.empty());
  // The text stays the whole chapter's even for a partial range, so the absolute positions of the
  // lines still point into it.
  EXPECT_EQ(part->text, text);
}

TEST_F(SourceExtract, RangesThatDoNotFitAreRefusedNeverCut) {
  const std::string text = "甲乙𠀀\n \n  \n丙";
  const std::uint64_t length = text::utf16_length(text);
  struct Case {
    const char* name;
    std::optional<Utf16Span> range;
    std::string refusal;  // empty: accepted
  };
  // The text is 11 units long and 𠀀 fills units 2 and 3, so an end at 3 would split it. Units 4 to
  // 9 hold only blanks and line feeds: such a range fits, but has nothing to convert and gets the
  // other refusal.
  const Case cases[] = {
      {"to the end", Utf16Span{0, length}, ""},
      {"one unit beyond", Utf16Span{0, length + 1}, "原文位置已变，请重新读取正文"},
      {"inside a surrogate pair", Utf16Span{0, 3}, "原文位置已变，请重新读取正文"},
      {"reversed", Utf16Span{4, 2}, "原文位置已变，请重新读取正文"},
      {"only blanks and line feeds", Utf16Span{4, 10}, "这段原文没有可以转换的内容"},
  };
  for (const auto& c : cases) {
    auto got = extract_scene_source(cards, chapter(text), c.range);
    EXPECT_EQ(got ? std::string() : got.error().text(), c.refusal) << c.name;
  }
  EXPECT_EQ(extract_scene_source(cards, chapter(" \n ")).error().text(),
            "这段原文没有可以转换的内容");
}

TEST_F(SourceExtract, NoCardsIsNoError) {
  auto got = extract_scene_source(CardContext{}, chapter("张三说：“走吧。”"));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(got->people.empty());
  EXPECT_TRUE(got->lines[0].speakers.empty());
  // The dialogue share does not depend on the cards: 3 of 9 characters, as with them.
  EXPECT_EQ(got->lines[0].dialogue, 33u);
}

TEST_F(SourceExtract, JoinedChaptersKeepOnlyTheirContentLines) {
  ChapterAnalysis a = chapter("甲一\n甲二");
  ChapterAnalysis b = chapter("乙一");
  b.id = 6;
  b.title = "第二章";
  const auto [joined, parts] = ai::structure::join_chapters_text({a, b});
  auto source = extract_scene_source(cards, joined);
  ASSERT_TRUE(source) << source.error().text();
  std::vector<Utf16Span> spans;
  for (const auto& p : parts) spans.emplace_back(p.start, p.end);
  // Drops the lines outside the chapters' own spans and numbers the rest again, so the indexes run
  // from 0 without gaps.
  keep_lines_in_parts(*source, spans);
  std::vector<std::string> texts;
  for (const auto& l : source->lines) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"甲一", "甲二", "乙一"}));
  for (std::size_t i = 0; i < source->lines.size(); ++i) EXPECT_EQ(source->lines[i].index, i);
  EXPECT_EQ(analysis_chapter_ids({a, b}), (std::vector<std::int64_t>{5, 6}));
}

TEST(ParagraphStartOffset, CountsUtf16UnitsAndOneLineFeedEach) {
  // 林照 is 2 units and 𠀀 is 2, each followed by one line feed: 2 + 1 + 2 + 1 = 6. An empty
  // paragraph still counts its line feed.
  EXPECT_EQ(paragraph_start_offset({"林照", "𠀀"}), 6u);
  EXPECT_EQ(paragraph_start_offset({""}), 1u);
  EXPECT_EQ(paragraph_start_offset({}), 0u);
}

}  // namespace
}  // namespace source_extract_test
}  // namespace quillstead::convert
