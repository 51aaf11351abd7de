/*
 * Checks how a chapter's stored stages are read from JSON and judged against the text they belong
 * to. Deserialising looks only at the shape of the JSON and reports an error message, while
 * parsing also takes the text and yields nothing if the offsets do not fit it. The stages that
 * pass are then used to decide whether mood spans still have to be filled in. Offsets throughout
 * are UTF-16 units, and stages must cover the text from start to end without gaps. The cases are
 * independent of each other, and most run from tables that print the failing input.
 */
#include "ai/structure/stages.h"

#include <gtest/gtest.h>

namespace quillstead::ai::structure {
namespace {

// A \r\n pair counts as one break and a lone \r as another. In "a\r\r\nb\r" the first \r stands
// alone and the second belongs to the \n, which gives two breaks, and the \r at the very end is
// converted too.
TEST(NormalizeNewlines, Cases) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""}, {"a\nb", "a\nb"}, {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"}, {"a\r\r\nb\r", "a\n\nb\n"}};
  for (const auto& c : cases) EXPECT_EQ(normalize_newlines(c.in), c.want) << c.in;
}

TEST(ParseChapterStages, RefusesWhatDoesNotFitTheText) {
  const std::string text = "开头😀结尾";  // 6 UTF-16 units; the emoji is units 2..4
  EXPECT_FALSE(parse_chapter_stages(text, "null"));
  EXPECT_FALSE(parse_chapter_stages(text, "{}"));
  EXPECT_FALSE(parse_chapter_stages(
      text, R"([{"title":"a","startOffset":0,"endOffset":3}])"));  // splits the pair
  EXPECT_FALSE(parse_chapter_stages(
      text, R"([{"title":"a","startOffset":0,"endOffset":7}])"));  // past the end
  // The two stages cover the text together, 0..2 and 2..6, but are listed in the wrong order. They
  // are refused, not sorted.
  EXPECT_FALSE(parse_chapter_stages(
      text,
      R"([{"title":"a","startOffset":2,"endOffset":6},{"title":"b","startOffset":0,"endOffset":2}])"));
  const auto ok = parse_chapter_stages(
      text,
      R"([{"title":"a","startOffset":0,"endOffset":6,"moods":[{"startOffset":0,"endOffset":2,"mood":"tension","intensity":2}]}])");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].moods.size(), 1u);
}

// A span may be an object or a plain sequence. The object may leave out manual and may hold
// unknown keys such as "x", which are ignored. The sequence goes by position: start, end, mood,
// intensity, manual, reaction version.
TEST(DeserializeChapterStages, MoodSpansAsObjectsOrSequences) {
  const auto read = [](const std::string& mood) {
    return deserialize_chapter_stages(nlohmann::json::parse(
        R"([{"title":"a","startOffset":0,"endOffset":6,"moods":[)" + mood + "]}]"));
  };
  auto both = read(R"({"startOffset":0,"endOffset":2,"mood":"tension","intensity":2,"x":1},)"
                   R"([2,4,"tension",3,true,7])");
  ASSERT_TRUE(both.has_value()) << both.error();
  const auto& moods = (*both)[0].moods;
  ASSERT_EQ(moods.size(), 2u);
  EXPECT_EQ(moods[0].intensity, 2);
  EXPECT_FALSE(moods[0].manual.has_value());
  EXPECT_EQ(moods[1].start, 2u);
  EXPECT_EQ(moods[1].manual, true);
  EXPECT_EQ(moods[1].reaction_version, 7);
  // The messages are compared word for word, so a change of wording breaks these cases. Only types
  // and widths are checked at this level: 256 fails because it does not fit in a u8, while an
  // intensity such as 6 is refused later, against the rules tested below. The sequence form needs
  // all six elements, even those the object form may omit.
  const struct {
    const char* mood;
    const char* error;
  } refused[] = {
      {R"({"startOffset":0,"mood":"tension","intensity":2})", "missing field `endOffset`"},
      {R"({"startOffset":-1,"endOffset":2,"mood":"tension","intensity":2})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"startOffset":0,"endOffset":2,"mood":"tension","intensity":256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"startOffset":0,"endOffset":2,"mood":"tension","intensity":1,"manual":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"([0,2,"tension",1])", "invalid length 4, expected struct ChapterMoodSpan with 6 elements"},
      {R"("tension")", "invalid type: string \"tension\", expected struct ChapterMoodSpan"},
  };
  for (const auto& c : refused) EXPECT_EQ(read(c.mood).error(), c.error) << c.mood;
}

TEST(ParseChapterStages, ConsistencyRules) {
  const std::string nine = "一二三四五六七八九";
  // The moods key is written only if spans are given, because a missing list is accepted while
  // "moods":null is refused.
  const auto stage = [](const char* title, int start, int end, const char* moods = "") {
    return std::string("{\"title\":\"") + title + "\",\"startOffset\":" + std::to_string(start) +
           ",\"endOffset\":" + std::to_string(end) +
           (*moods ? std::string(",\"moods\":[") + moods + "]" : "") + "}";
  };
  // The manual argument is pasted in as raw JSON, so it has to be a literal such as true or false;
  // without it the key is absent.
  const auto mood = [](int start, int end, int intensity, const char* manual = nullptr) {
    return std::string("{\"startOffset\":") + std::to_string(start) +
           ",\"endOffset\":" + std::to_string(end) +
           ",\"mood\":\"紧张\",\"intensity\":" + std::to_string(intensity) +
           (manual ? std::string(",\"manual\":") + manual : "") + "}";
  };
  // Stages must join exactly: 0..5 followed by 6..9 leaves unit 5 uncovered and fails, while the
  // empty stage 5..5 between two others is allowed. Spans must not be empty or overlap, and
  // intensities 0 and 6 are out of range. A span marked "manual":false is refused; unmarked spans
  // simply lack the key. An untitled stage may hold unmarked spans only if it is the only stage;
  // beside others its spans need the mark. An empty text goes with an empty list.
  const struct {
    std::string text, json;
    bool ok;
  } cases[] = {
      {"a\nb", "[" + stage("", 0, 3) + "]", true},
      {"a\nb", "[" + stage("", 0, 4) + "]", false},
      {nine, "[" + stage("甲", 0, 5) + "," + stage("乙", 5, 5) + "," + stage("丙", 5, 9) + "]",
       true},
      {nine, "[" + stage("甲", 0, 5) + "," + stage("丙", 6, 9) + "]", false},  // a gap
      {nine, "[" + stage("甲", 0, 8) + "]", false},  // ends before the text does
      {nine, "[" + stage("甲", 0, 9, mood(0, 2, 0).c_str()) + "]", false},
      {nine, "[" + stage("甲", 0, 9, mood(0, 2, 6).c_str()) + "]", false},
      {nine, "[" + stage("甲", 0, 9, mood(0, 2, 5, "false").c_str()) + "]", false},
      {nine, "[" + stage("甲", 0, 9, (mood(3, 5, 1) + "," + mood(4, 6, 1)).c_str()) + "]",
       false},                                                              // overlap
      {nine, "[" + stage("甲", 0, 9, mood(2, 2, 1).c_str()) + "]", false},  // empty span
      {nine, "[" + stage("", 0, 9, mood(0, 2, 1).c_str()) + "]", true},  // the lone untitled stage
      {nine, "[" + stage("", 0, 4, mood(0, 2, 1).c_str()) + "," + stage("乙", 4, 9) + "]", false},
      {nine, "[" + stage("", 0, 4, mood(0, 2, 1, "true").c_str()) + "," + stage("乙", 4, 9) + "]",
       true},
      {nine, R"([{"title":"甲","startOffset":0,"endOffset":9,"emotion":{"sadness":null}}])", true},
      {nine, R"([{"title":"甲","startOffset":0,"endOffset":9,"emotion":"忧郁"}])", false},
      {nine, R"([["k","f",null,"甲",0,9,"悲伤",3]])", true},
      {nine, R"([{"title":"甲","startOffset":0,"endOffset":9,"moods":null}])", false},
      {"", "[]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_chapter_stages(c.text, c.json).has_value(), c.ok) << c.json;
}

// A backfill is due when a stretch without a mood contains a letter or digit. Passing true as the
// last argument turns the need off, both without stages and with a stage that has no spans.
TEST(MoodBackfillNeeded, GapsWithLettersOrDigits) {
  const std::string text = "甲乙，。丙丁";  // units 0..6
  // The result is dereferenced unchecked, so each JSON passed in must be valid for this six-unit
  // text.
  auto stages = [&](const char* json) { return *parse_chapter_stages(text, json); };
  EXPECT_TRUE(mood_backfill_needed(text, {}, false));
  EXPECT_FALSE(mood_backfill_needed(text, {}, true));
  // There is not a single letter to give a mood to, so nothing is due even without stages.
  EXPECT_FALSE(mood_backfill_needed("，。", {}, false));
  // Moods cover 0..2 and 4..6; the gap 2..4 holds only punctuation.
  const char* covered = R"([{"title":"","startOffset":0,"endOffset":6,"moods":[
      {"startOffset":0,"endOffset":2,"mood":"tension","intensity":1},
      {"startOffset":4,"endOffset":6,"mood":"tension","intensity":1}]}])";
  EXPECT_FALSE(mood_backfill_needed(text, stages(covered), false));
  // A span ends at 2 and the stage runs on to 6 through 丙丁.
  const char* open_end = R"([{"title":"","startOffset":0,"endOffset":6,"moods":[
      {"startOffset":0,"endOffset":2,"mood":"tension","intensity":1}]}])";
  EXPECT_TRUE(mood_backfill_needed(text, stages(open_end), false));
  const char* no_moods = R"([{"title":"","startOffset":0,"endOffset":6}])";
  EXPECT_TRUE(mood_backfill_needed(text, stages(no_moods), false));
  EXPECT_FALSE(
      mood_backfill_needed(text, stages(no_moods), true));  // the author's stage without spans
}

}  // namespace
}  // namespace quillstead::ai::structure
