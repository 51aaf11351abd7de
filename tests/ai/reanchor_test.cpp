// Carrying stored stages onto an edited text.
#include "ai/structure/reanchor.h"

#include <gtest/gtest.h>

namespace quillstead::ai::structure {
namespace {

// The defaulted equality is what lets EXPECT_EQ compare whole vectors of ranges with one call.
struct Range {
  std::uint64_t start, end;
  friend bool operator==(const Range&, const Range&) = default;
};

// A refusal (nullopt) becomes an empty vector, so a comparison with expected ranges fails cleanly
// instead of reading through an empty optional. An empty stage list would look the same, which is
// why refusals are tested with EXPECT_FALSE on the result itself.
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
  // The old text has \r\n while the stages were measured with a single \n: raw, the second line
  // would begin at unit 5, not 4. The stages only fit once the newlines are normalised, and then
  // the two texts are equal.
  auto same = reanchor_stages("甲乙丙\r\n丁戊己", "甲乙丙\n丁戊己", kTwo, false);
  EXPECT_EQ(bounds(same), (std::vector<Range>{{0, 4}, {4, 7}}));
  EXPECT_EQ((*same)[1].title, "二");
  // Equal texts do not excuse bad stages: JSON null is refused, and so is the next list, whose
  // single stage ends at 6 in a text of 7 units.
  EXPECT_FALSE(reanchor_stages("甲乙丙\n丁戊己", "甲乙丙\n丁戊己", "null", false));
  EXPECT_FALSE(reanchor_stages("甲乙丙\n丁戊己", "甲乙丙\n丁戊己",
                               R"([{"title":"一","startOffset":0,"endOffset":6}])", false));
}

// Each case edits the same seven-unit text, whose boundary lies at 4. Lengths are UTF-16 units, so
// 😀 and 𠀀 count as two: with 😀 in the first line, the boundary moves from 4 to 6 and the end from
// 7 to 9. An edit after the boundary changes only the end. In the last case the lost 甲 pulls the
// boundary back to 3, and its return at the end makes the total 7 again.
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

// The same edit gives {0,5},{5,8} with kTwo. Here the second stage carries an explicit
// "collapsed":false, and that turns the tie at the boundary: the character typed at unit 4 joins
// the later stage, so the first still ends at 4.
TEST(Reanchor, TextTypedAtAnOpenedParagraphStageOpensIt) {
  const char* opened =
      R"([{"title":"一","startOffset":0,"endOffset":4},{"title":"二","startOffset":4,"endOffset":7,"collapsed":false}])";
  EXPECT_EQ(bounds(reanchor_stages("甲乙丙\n丁戊己", "甲乙丙\n新丁戊己", opened, false)),
            (std::vector<Range>{{0, 4}, {4, 8}}));
}

// The emptied stage is not dropped from the list. It stays as the empty range 4..4 with collapsed
// set to true, while the stage that kept its text keeps its flag unset.
TEST(Reanchor, DeletingAStagesTextCollapsesIt) {
  auto carried = reanchor_stages("甲乙丙\n丁戊己", "甲乙丙\n", kTwo, false);
  ASSERT_EQ(bounds(carried), (std::vector<Range>{{0, 4}, {4, 4}}));
  EXPECT_EQ((*carried)[1].collapsed, true);
  EXPECT_FALSE((*carried)[0].collapsed.has_value());
}

// In the old text the second stage is 2..5: a blank line at unit 2, then 乙丙. Deleting the two
// letters leaves it 2..3, not empty but without a letter. Whether it then collapses depends on the
// stored flag: an explicit false survives, a missing one becomes true.
TEST(Reanchor, AnOpenedStageThatKeepsABlankParagraphStaysOpen) {
  const auto collapsed_after = [](const char* flag) {
    // The flag text is spliced in just before the closing brace, so it must be empty or begin with
    // its own comma.
    const std::string stages =
        std::string(
            R"([{"title":"一","startOffset":0,"endOffset":2},{"title":"二","startOffset":2,"endOffset":5)") +
        flag + "}]";
    auto carried = reanchor_stages("甲\n\n乙丙", "甲\n\n", stages, false);
    EXPECT_EQ(bounds(carried), (std::vector<Range>{{0, 2}, {2, 3}}));
    // When nothing was carried this returns nullopt, which equals neither true nor false, so the
    // expectations below fail instead of crashing.
    return carried ? (*carried)[1].collapsed : std::nullopt;
  };
  EXPECT_EQ(collapsed_after(R"(,"collapsed":false)"), false);
  EXPECT_EQ(collapsed_after(""), true);
}

// The last argument decides what happens when too little text matches: with false the stages are
// refused, with true they are stretched. The rewritten text has 40 + 1 + 40 = 81 units, so the old
// boundary at 4 of 7 lands at 81 * 4 / 7 = 46, rounded down.
TEST(Reanchor, LargeRewrites) {
  const std::string old = "甲乙丙\n丁戊己";
  const std::string rewritten = repeat("子", 40) + "\n" + repeat("丑", 40);  // no letter kept
  EXPECT_FALSE(reanchor_stages(old, rewritten, kTwo, false));
  // The author's stages are spread proportionally over the changed region.
  EXPECT_EQ(bounds(reanchor_stages(old, rewritten, kTwo, true)),
            (std::vector<Range>{{0, 46}, {46, 81}}));
  // Only punctuation and spacing changed: each boundary keeps its letter.
  const std::string spaced = "甲，" + repeat(" ", 70) + "乙丙\n丁戊己";
  // An insertion of 71 units would be large by length alone, yet the stages are carried even with
  // false, because the letters are all still there. The first line is now 1 + 1 + 70 + 2 + 1 = 75
  // units long, which is the new boundary.
  EXPECT_EQ(bounds(reanchor_stages(old, spaced, kTwo, false)),
            (std::vector<Range>{{0, 75}, {75, 78}}));
}

// The titles and the boundary are given up, but the result is not a refusal, because a mood span
// can still be placed. What comes back is one untitled stage over the whole text: 2 + 80 + 1 + 3 =
// 86 units. The second span moves with its line by 79 units, from 4..7 to 83..86.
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

// The emoji before the first letter is one character but two units, so the span moves from 4..7 to
// 6..9. Counting characters would give 5..8. The manual mark has to travel with the span.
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

// The edit replaces 乙 by two characters inside the first span. Its outer letters 甲 and 丙 still
// match, so the span stretches over the new text, from 0..3 to 0..4. The second span lies wholly
// after the edit and only shifts by one.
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

// The spans are passed out of order and must come back sorted by start within their stages. Span a
// is unmarked and falls in an untitled stage that has a neighbour, so it is dropped. It must be
// gone before overlaps are clipped: otherwise b (1..4) would be cut to begin at 3, where a ends,
// and not at 1. In the titled stage both spans stay, and d (7..10) is cut to 9..10 behind c
// (6..9).
TEST(FitMoodSpans, ClipsOverlapsAndKeepsOnlyMarkedSpansInUntitledStages) {
  std::vector<ChapterStage> stages(2);
  stages[0].end = 5;  // untitled among others
  stages[1].title = "二";
  stages[1].start = 5;
  stages[1].end = 10;
  // Leaving out the last argument leaves manual unset, which is how an unmarked span is
  // represented.
  const auto span = [](std::uint64_t start, std::uint64_t end, std::optional<bool> manual = {}) {
    MoodSpan m;
    m.start = start;
    m.end = end;
    m.intensity = 1;
    m.manual = manual;
    return m;
  };
  const MoodSpan a = span(0, 3), b = span(1, 4, true), c = span(6, 9), d = span(7, 10);
  fit_mood_spans(stages, {d, c, a, b});
  ASSERT_EQ(stages[0].moods.size(), 1u);
  EXPECT_EQ(stages[0].moods[0].start, 1u);  // only the author's span
  ASSERT_EQ(stages[1].moods.size(), 2u);
  EXPECT_EQ(stages[1].moods[0].start, 6u);
  EXPECT_EQ(stages[1].moods[1].start, 9u);  // clipped to where the earlier one ends
  EXPECT_EQ(stages[1].moods[1].end, 10u);
}

}  // namespace
}  // namespace quillstead::ai::structure
