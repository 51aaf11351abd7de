// Carrying stored stages onto an edited text.
#include "structure/reanchor.h"

#include <gtest/gtest.h>

namespace quillstead::ai::structure::reanchor_test {
namespace {

struct Range {
  std::uint64_t start, end;
  friend bool operator==(const Range&, const Range&) = default;
};

std::vector<Range> bounds(const std::optional<std::vector<ChapterStage>>& stages) {
  std::vector<Range> out;
  if (stages)
    for (const auto& s : *stages) out.push_back({s.start, s.end});
  return out;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Two titled stages over "甲乙丙\n丁戊己" (units 0..4 and 4..7).
constexpr const char* kTwo =
    R"([{"title":"一","startOffset":0,"endOffset":4},{"title":"二","startOffset":4,"endOffset":7}])";

TEST(Reanchor, UnchangedTextKeepsTheStages) {
  auto same = reanchor_stages("甲乙丙\r\n丁戊己", "甲乙丙\n丁戊己", kTwo, false);
  EXPECT_EQ(bounds(same), (std::vector<Range>{{0, 4}, {4, 7}}));
  EXPECT_EQ((*same)[1].title, "二");
  EXPECT_FALSE(reanchor_stages("甲乙丙\n丁戊己", "甲乙丙\n丁戊己", "null", false));
  EXPECT_FALSE(reanchor_stages("甲乙丙\n丁戊己", "甲乙丙\n丁戊己",
                               R"([{"title":"一","startOffset":0,"endOffset":6}])", false));
}

TEST(Reanchor, SmallEditsMoveOnlyLaterBoundaries) {
  const struct {
    const char* now;
    std::vector<Range> want;
  } cases[] = {
      {"甲😀乙丙\n丁戊己", {{0, 6}, {6, 9}}},        // typed inside the first stage (2 units)
      {"甲乙丙\n丁𠀀戊己", {{0, 4}, {4, 9}}},       // inside the second
      {"甲乙丙\n新丁戊己", {{0, 5}, {5, 8}}},       // at the boundary: the earlier stage grows
      {"甲丙\n丁戊己", {{0, 3}, {3, 6}}},           // a deletion inside the first
      {"甲乙丙\n丁戊己，完。", {{0, 4}, {4, 10}}},  // appended
      {"甲乙子\n丁戊己丑", {{0, 4}, {4, 8}}},       // two edits apart: the boundary between stays
      {"乙丙\n丁戊己甲", {{0, 3}, {3, 7}}},         // a character moved to the end
  };
  for (const auto& c : cases)
    EXPECT_EQ(bounds(reanchor_stages("甲乙丙\n丁戊己", c.now, kTwo, false)), c.want) << c.now;
}

TEST(Reanchor, TextTypedAtAnOpenedParagraphStageOpensIt) {
  const char* opened =
      R"([{"title":"一","startOffset":0,"endOffset":4},{"title":"二","startOffset":4,"endOffset":7,"collapsed":false}])";
  EXPECT_EQ(bounds(reanchor_stages("甲乙丙\n丁戊己", "甲乙丙\n新丁戊己", opened, false)),
            (std::vector<Range>{{0, 4}, {4, 8}}));
}

TEST(Reanchor, DeletingAStagesTextCollapsesIt) {
  auto carried = reanchor_stages("甲乙丙\n丁戊己", "甲乙丙\n", kTwo, false);
  ASSERT_EQ(bounds(carried), (std::vector<Range>{{0, 4}, {4, 4}}));
  EXPECT_EQ((*carried)[1].collapsed, true);
  EXPECT_FALSE((*carried)[0].collapsed.has_value());
}

TEST(Reanchor, AnOpenedStageThatKeepsABlankParagraphStaysOpen) {
  const auto collapsed_after = [](const char* flag) {
    const std::string stages =
        std::string(
            R"([{"title":"一","startOffset":0,"endOffset":2},{"title":"二","startOffset":2,"endOffset":5)") +
        flag + "}]";
    auto carried = reanchor_stages("甲\n\n乙丙", "甲\n\n", stages, false);
    EXPECT_EQ(bounds(carried), (std::vector<Range>{{0, 2}, {2, 3}}));
    return carried ? (*carried)[1].collapsed : std::nullopt;
  };
  EXPECT_EQ(collapsed_after(R"(,"collapsed":false)"), false);
  EXPECT_EQ(collapsed_after(""), true);
}

TEST(Reanchor, LargeRewrites) {
  const std::string old = "甲乙丙\n丁戊己";
  const std::string rewritten = repeat("子", 40) + "\n" + repeat("丑", 40);  // no letter kept
  EXPECT_FALSE(reanchor_stages(old, rewritten, kTwo, false));
  // The author's stages are spread proportionally over the changed region.
  EXPECT_EQ(bounds(reanchor_stages(old, rewritten, kTwo, true)),
            (std::vector<Range>{{0, 46}, {46, 81}}));
  // Only punctuation and spacing changed: each boundary keeps its letter.
  const std::string spaced = "甲，" + repeat(" ", 70) + "乙丙\n丁戊己";
  EXPECT_EQ(bounds(reanchor_stages(old, spaced, kTwo, false)),
            (std::vector<Range>{{0, 75}, {75, 78}}));
}

TEST(Reanchor, AnalysisWhoseBoundariesNoLongerFitKeepsItsMoodsOnOneStage) {
  const std::string old = "甲乙丙\n丁戊己";
  const std::string now = "甲乙" + repeat("子", 80) + "\n丁戊己";
  const char* moody =
      R"([{"title":"一","startOffset":0,"endOffset":4,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":2}]},)"
      R"({"title":"二","startOffset":4,"endOffset":7,"moods":[{"startOffset":4,"endOffset":7,"mood":"anger","intensity":3}]}])";
  auto carried = reanchor_stages(old, now, moody, false);
  ASSERT_TRUE(carried);
  ASSERT_EQ(carried->size(), 1u);
  EXPECT_EQ((*carried)[0].title, "");
  EXPECT_EQ(bounds(carried), (std::vector<Range>{{0, 86}}));
  // The first span lay on the rewritten line and is lost; the second follows its line.
  ASSERT_EQ((*carried)[0].moods.size(), 1u);
  EXPECT_EQ((*carried)[0].moods[0].start, 83u);
  EXPECT_EQ((*carried)[0].moods[0].end, 86u);
  EXPECT_EQ((*carried)[0].moods[0].mood, ReaderMood::Anger);
}

TEST(Reanchor, MoodSpansFollowTheTextAroundSurrogatePairs) {
  const char* stages =
      R"([{"title":"一","startOffset":0,"endOffset":7,"moods":[{"startOffset":4,"endOffset":7,"mood":"tension","intensity":2,"manual":true}]}])";
  auto carried = reanchor_stages("甲乙丙\n丁戊己", "😀甲乙丙\n丁戊己", stages, false);
  ASSERT_TRUE(carried);
  ASSERT_EQ((*carried)[0].moods.size(), 1u);
  EXPECT_EQ((*carried)[0].moods[0].start, 6u);
  EXPECT_EQ((*carried)[0].moods[0].end, 9u);
  EXPECT_EQ((*carried)[0].moods[0].manual, true);
}

TEST(Reanchor, MoodSpanCutByAnEditKeepsWhatTheDiffMatches) {
  const char* stages =
      R"([{"title":"一","startOffset":0,"endOffset":7,"moods":[{"startOffset":0,"endOffset":3,"mood":"tension","intensity":2},{"startOffset":4,"endOffset":6,"mood":"anger","intensity":1}]}])";
  auto carried = reanchor_stages("甲乙丙\n丁戊己", "甲子丑丙\n丁戊己", stages, false);
  ASSERT_TRUE(carried);
  ASSERT_EQ((*carried)[0].moods.size(), 2u);
  EXPECT_EQ((*carried)[0].moods[0].start, 0u);
  EXPECT_EQ((*carried)[0].moods[0].end, 4u);
  EXPECT_EQ((*carried)[0].moods[1].start, 5u);
  EXPECT_EQ((*carried)[0].moods[1].end, 7u);
}

TEST(FitMoodSpans, ClipsOverlapsAndKeepsOnlyMarkedSpansInUntitledStages) {
  std::vector<ChapterStage> stages(2);
  stages[0].end = 5;  // untitled among others
  stages[1].title = "二";
  stages[1].start = 5;
  stages[1].end = 10;
  const auto span = [](std::uint64_t start, std::uint64_t end, std::optional<bool> manual = {}) {
    ChapterMoodSpan m;
    m.start = start;
    m.end = end;
    m.intensity = 1;
    m.manual = manual;
    return m;
  };
  const ChapterMoodSpan a = span(0, 3), b = span(1, 4, true), c = span(6, 9), d = span(7, 10);
  fit_mood_spans(stages, {d, c, a, b});
  ASSERT_EQ(stages[0].moods.size(), 1u);
  EXPECT_EQ(stages[0].moods[0].start, 1u);  // only the author's span
  ASSERT_EQ(stages[1].moods.size(), 2u);
  EXPECT_EQ(stages[1].moods[0].start, 6u);
  EXPECT_EQ(stages[1].moods[1].start, 9u);  // clipped to where the earlier one ends
  EXPECT_EQ(stages[1].moods[1].end, 10u);
}

TEST(Reanchor, AnEmptyStageAtTheEndRidesOnTheFinalLineFeed) {
  const char* at_end =
      R"([{"title":"一","startOffset":0,"endOffset":3},{"title":"二","startOffset":3,"endOffset":3}])";
  EXPECT_EQ(bounds(reanchor_stages("甲乙\n", "新甲乙\n", at_end, false)),
            (std::vector<Range>{{0, 4}, {4, 4}}));
  // Typed after the final LF: the new text opens the last stage.
  EXPECT_EQ(bounds(reanchor_stages("甲乙\n", "甲乙\n新", at_end, false)),
            (std::vector<Range>{{0, 3}, {3, 4}}));
}

TEST(Reanchor, APasteBeyondTheDiffMovesTheAuthorsBoundariesAfterIt) {
  const std::string paste = repeat("子", 80);
  for (const std::string& now : {"甲乙" + paste + "丙\n丁戊己", "甲乙丙\n" + paste + "丁戊己"}) {
    EXPECT_FALSE(reanchor_stages("甲乙丙\n丁戊己", now, kTwo, false));
    EXPECT_EQ(bounds(reanchor_stages("甲乙丙\n丁戊己", now, kTwo, true)),
              (std::vector<Range>{{0, 84}, {84, 87}}))
        << now;
  }
}

TEST(Reanchor, AnOffsetInsideASurrogatePairCarriesNothing) {
  // 甲 0..1, 😀 1..3, 乙 3..4, LF, 丙 5..6: offset 2 splits the emoji.
  const std::string old = "甲😀乙\n丙";
  const char* span_in_pair =
      R"([{"title":"一","startOffset":0,"endOffset":6,"moods":[{"startOffset":2,"endOffset":4,"mood":"tension","intensity":2}]}])";
  const char* bound_in_pair =
      R"([{"title":"一","startOffset":0,"endOffset":2},{"title":"二","startOffset":2,"endOffset":6}])";
  for (const bool manual : {false, true}) {
    // Not even the untitled whole-chapter stage of the fallback comes out.
    EXPECT_FALSE(reanchor_stages(old, "甲😀乙\n丙丁", span_in_pair, manual));
    EXPECT_FALSE(reanchor_stages(old, old, bound_in_pair, manual));
  }
  // The carry itself refuses such offsets when handed stages that skipped the checks.
  std::vector<ChapterStage> stages(2);
  stages[0].title = "一";
  stages[0].end = 3;
  stages[1].title = "二";
  stages[1].start = 3;
  stages[1].end = 6;
  stages[1].moods.push_back({3, 4, ReaderMood::Tension, 2, std::nullopt, std::nullopt});
  EXPECT_TRUE(carry_stages_through_delta(old, "甲😀乙\n丙丁", stages, false));
  stages[1].moods[0].start = 2;
  EXPECT_FALSE(carry_stages_through_delta(old, "甲😀乙\n丙丁", stages, false));
  stages[1].moods[0].start = 3;
  stages[1].start = 2;
  stages[0].end = 2;
  EXPECT_FALSE(carry_stages_through_delta(old, "甲😀乙\n丙丁", stages, true));
}

// The line delta's byte positions are converted through an offset kept every
// 64 characters: a span past the first of them, after a character outside the
// BMP, must land where the letters-only mapping puts it.
TEST(Reanchor, MoodSpanMappedByTheLineDeltaPastAStride) {
  // 😀 0..2, 63 × 甲 2..65, LF 65, then ，乙、丙丁 66..71.
  const std::string head = "😀" + repeat("甲", 63) + "\n";
  const char* stored =
      R"([{"title":"一","startOffset":0,"endOffset":71,"moods":[{"startOffset":66,"endOffset":71,"mood":"tension","intensity":2}]}])";
  // Only punctuation inside the span changes, so the diff leaves it partly
  // uncovered and the loose line delta maps it, trimmed to its letters.
  auto carried = reanchor_stages(head + "，乙、丙丁", head + "，乙。丙丁", stored, false);
  ASSERT_TRUE(carried);
  ASSERT_EQ(carried->size(), 1u);
  EXPECT_EQ(bounds(carried), (std::vector<Range>{{0, 71}}));
  ASSERT_EQ((*carried)[0].moods.size(), 1u);
  EXPECT_EQ((*carried)[0].moods[0].start, 67u);
  EXPECT_EQ((*carried)[0].moods[0].end, 71u);
  // The same span at the very end of a text of exactly 128 characters.
  const std::string longer = head + repeat("乙", 59);
  const std::string tail_stored =
      R"([{"title":"一","startOffset":0,"endOffset":129,"moods":[{"startOffset":126,"endOffset":129,"mood":"tension","intensity":2}]}])";
  auto at_end = reanchor_stages(longer + "，、丙丁", longer + "，。丙丁", tail_stored, false);
  ASSERT_TRUE(at_end);
  ASSERT_EQ((*at_end)[0].moods.size(), 1u);
  EXPECT_EQ((*at_end)[0].moods[0].start, 127u);
  EXPECT_EQ((*at_end)[0].moods[0].end, 129u);
}

// The saved text's measure copies the head and tail it shares with the
// analysed one; edits that make those shares end inside a character, or
// leave none, must carry as a full measure would.
TEST(Reanchor, EditsAtTheEdgesOfTheSharedHeadAndTail) {
  const std::string a63 = repeat("甲", 63);
  const std::string tail = repeat("丙", 70);
  struct Case {
    const char* name;
    std::string old_head, new_head;  // the text before `tail`
    std::string old_end, new_end;    // and after it
    std::uint64_t old_split, new_split;
  };
  const Case cases[] = {
      // A lead byte cut off before the edit and completed by it: the
      // character before the first difference changes.
      {"completed lead", a63 + "\xE4\xB8" + "a乙\n", a63 + "\xE4\xB8\x80乙\n", "", "", 68, 66},
      // The shared tail starts at a byte that was inside a character.
      {"split tail", a63 + "\xE4\xB8\x80乙\n", a63 + "a\xB8\x80乙\n", "", "", 66, 68},
      // Two emoji that share their first three bytes, then their last.
      {"emoji head", a63 + "😀乙\n", a63 + "😁乙\n", "", "", 67, 67},
      {"emoji tail", a63 + "😀乙\n", a63 + "🙀丁乙\n", "", "", 67, 68},
      {"very start", a63 + "乙\n", "丁" + a63 + "乙\n", "", "", 65, 66},
      {"very end", a63 + "乙\n", a63 + "乙\n", "", "丁", 65, 65},
      {"crlf", a63 + "乙\r\n", a63 + "乙丁\n", "\r\n", "\n", 65, 66},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_text = c.old_head + tail + c.old_end;
    const std::string new_text = c.new_head + tail + c.new_end;
    const std::uint64_t old_len = c.old_split + 70 + (c.old_end.empty() ? 0 : 1);
    const std::uint64_t new_len = c.new_split + 70 + (c.new_end.empty() ? 0 : 1);
    const std::string stored =
        R"([{"title":"一","startOffset":0,"endOffset":)" + std::to_string(c.old_split) +
        R"(},{"title":"二","startOffset":)" + std::to_string(c.old_split) + R"(,"endOffset":)" +
        std::to_string(old_len) + R"(,"moods":[{"startOffset":)" +
        std::to_string(c.old_split + 60) + R"(,"endOffset":)" + std::to_string(c.old_split + 70) +
        R"(,"mood":"tension","intensity":2}]}])";
    auto carried = reanchor_stages(old_text, new_text, stored, false);
    ASSERT_TRUE(carried);
    EXPECT_EQ(bounds(carried), (std::vector<Range>{{0, c.new_split}, {c.new_split, new_len}}));
    ASSERT_EQ((*carried)[1].moods.size(), 1u);
    EXPECT_EQ((*carried)[1].moods[0].start, c.new_split + 60);
    EXPECT_EQ((*carried)[1].moods[0].end, c.new_split + 70);
  }
}

TEST(MoodCoverageHasGap, GapsWithLettersOrDigits) {
  const std::string text = "甲乙，。丙丁";  // units 0..6
  auto stages = [&](const char* json) { return *parse_chapter_stages(text, json); };
  EXPECT_TRUE(mood_coverage_has_gap(text, {}, false));
  EXPECT_FALSE(mood_coverage_has_gap(text, {}, true));
  EXPECT_FALSE(mood_coverage_has_gap("，。", {}, false));
  const struct {
    const char* why;
    const char* json;
    bool titled_only;
    bool want;
  } cases[] = {
      {"the gap 2..4 holds only punctuation",
       R"([{"title":"","startOffset":0,"endOffset":6,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":1},{"startOffset":4,"endOffset":6,"mood":"tension","intensity":1}]}])",
       false, false},
      {"the stage runs on through 丙丁",
       R"([{"title":"","startOffset":0,"endOffset":6,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":1}]}])",
       false, true},
      {"甲乙 before the first span",
       R"([{"title":"","startOffset":0,"endOffset":6,"moods":[{"startOffset":2,"endOffset":6,"mood":"tension","intensity":1}]}])",
       false, true},
      {"a stage without spans", R"([{"title":"","startOffset":0,"endOffset":6}])", false, true},
      {"the author's untitled stage is not looked at",
       R"([{"title":"","startOffset":0,"endOffset":6}])", true, false},
      {"a titled stage without spans is",
       R"([{"title":"甲","startOffset":0,"endOffset":2},{"title":"","startOffset":2,"endOffset":6}])",
       true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mood_coverage_has_gap(text, stages(c.json), c.titled_only), c.want) << c.why;
  // A span end inside a surrogate pair makes the gap after it count.
  ChapterStage odd;
  odd.title = "甲";
  odd.end = 3;
  odd.moods.push_back({0, 2, ReaderMood::Tension, 1, std::nullopt, std::nullopt});
  EXPECT_TRUE(mood_coverage_has_gap("，😀", {odd}, false));
}

TEST(PositionTables, Utf16PrefixAndRawTextPositions) {
  EXPECT_EQ(utf16_prefix_table("a😀乙"), (std::vector<std::uint64_t>{0, 1, 3, 4}));
  EXPECT_EQ(utf16_prefix_table(""), (std::vector<std::uint64_t>{0}));
  // CR LF is one character of the normalised text; a lone CR is one too.
  EXPECT_EQ(paragraph_spans("a\r\n乙\rb"),
            (std::vector<TextPosition>{{0, 0}, {1, 1}, {3, 2}, {6, 3}, {7, 4}, {8, 5}}));
}

TEST(FirstWholeParagraph, Cases) {
  const std::u32string t = U"甲乙\n丙丁\n\n";
  const struct {
    std::size_t start, end;
    std::optional<std::size_t> want;
  } cases[] = {
      {0, 3, 0},             // the first line with its LF
      {0, 2, std::nullopt},  // the line does not end inside
      {1, 6, 3},             // from the next line on
      {3, 5, std::nullopt},
      {6, 7, 6},  // the blank line
      {7, 7, 7},  // the very end of a text ending with LF
      {6, 6, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_whole_paragraph(t, c.start, c.end), c.want) << c.start << ".." << c.end;
  EXPECT_EQ(first_whole_paragraph(U"甲乙", 0, 2), 0u);  // runs to the text's end
}

}  // namespace
}  // namespace quillstead::ai::structure::reanchor_test
