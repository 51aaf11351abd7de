/*
 * Checks the reading, checking, copying and writing of stage lists on short texts held in memory.
 * Most cases go through parse_chapter_stages, which takes a chapter text with its JSON and gives
 * no list when the two do not fit, so its tables pair inputs with a plain verdict.
 * deserialize_chapter_stages is called directly where the error wording matters, and
 * stages_are_consistent is given stages built in code. Offsets are UTF-16 units with an exclusive
 * end. The tests share no state, so their order does not matter.
 */
#include "structure/stages.h"

#include <gtest/gtest.h>

#include <tuple>

namespace quillstead::ai::structure {
namespace {

// A lone CR and a CR LF pair each become one LF. In the last case the first CR stands alone, the
// second goes with the LF after it, and the trailing one becomes a break at the end.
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
  // The two stages cover the 6 units between them but come in the wrong order; the reader does not
  // sort them to make them fit.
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

TEST(DeserializeChapterStages, MoodSpansAsObjectsOrSequences) {
  // Puts the given spans into a stage that is otherwise valid, so an error comes from the spans.
  // The argument may hold several, joined by a comma, as in the first call.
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
  // The whole message has to match here, not a piece of it, so rewording a reader error breaks
  // this table. A span in sequence form needs its six places, and four are too few.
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
  // Leaves the moods key out for an empty argument. Callers pass c_str() of a temporary, which
  // lives until the full expression ends; the text has been copied into the result by then.
  const auto stage = [](const char* title, int start, int end, const char* moods = "") {
    return std::string("{\"title\":\"") + title + "\",\"startOffset\":" + std::to_string(start) +
           ",\"endOffset\":" + std::to_string(end) +
           (*moods ? std::string(",\"moods\":[") + moods + "]" : "") + "}";
  };
  // The manual argument is pasted in as bare JSON, so it becomes a boolean; a null pointer leaves
  // the key out, which makes the span an automatic one.
  const auto mood = [](int start, int end, int intensity, const char* manual = nullptr) {
    return std::string("{\"startOffset\":") + std::to_string(start) +
           ",\"endOffset\":" + std::to_string(end) +
           ",\"mood\":\"紧张\",\"intensity\":" + std::to_string(intensity) +
           (manual ? std::string(",\"manual\":") + manual : "") + "}";
  };
  // Stages must follow one another without a gap from 0 to the end of the text. An empty stage at
  // 5 to 5 fits that chain, but an empty mood span is refused. Intensities 0 and 6 fail, as does
  // the span of intensity 5 with a manual flag of false. Spans 3 to 5 and 4 to 6 share unit 4. An
  // untitled stage beside another one is refused with an automatic span and accepted with a manual
  // one.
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

TEST(ParseChapterStages, ReadsTheLegacyFormByLines) {
  const std::string four = "一\n二\n三\n四";  // 7 UTF-16 units, four lines
  const auto legacy = [](std::initializer_list<std::tuple<const char*, int, int>> stages) {
    std::string out = "[";
    for (const auto& [title, from, to] : stages) {
      if (out.size() > 1) out += ",";
      out += std::string("{\"title\":\"") + title +
             "\",\"startParagraph\":" + std::to_string(from) +
             ",\"endParagraph\":" + std::to_string(to) + "}";
    }
    return out + "]";
  };
  auto read = parse_chapter_stages(four, legacy({{"甲", 0, 1}, {"乙", 2, 2}, {"丙", 3, 3}}));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  const std::pair<std::uint64_t, std::uint64_t> want[] = {{0, 4}, {4, 6}, {6, 7}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*read)[i].start, want[i].first);
    EXPECT_EQ((*read)[i].end, want[i].second);
  }
  // Made from the stage's index, its converted offsets and its title, since the input gives no id.
  EXPECT_EQ((*read)[1].frame_id, "legacy:1:4:6:乙");
  EXPECT_TRUE((*read)[0].moods.empty());

  // Ten lines, two of them paragraphs: exactly two stages.
  const std::string ten = "甲\n\n，\n\n\n乙\n\n\n\n";
  EXPECT_TRUE(parse_chapter_stages(ten, legacy({{"上", 0, 4}, {"下", 5, 9}})));
  EXPECT_FALSE(parse_chapter_stages(ten, legacy({{"上", 0, 4}, {"中", 5, 5}, {"下", 6, 9}})));
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "字\n";  // 21 lines, the last one empty
  EXPECT_TRUE(parse_chapter_stages(twenty, legacy({{"一", 0, 5}, {"二", 6, 12}, {"三", 13, 20}})));
  EXPECT_FALSE(parse_chapter_stages(twenty, legacy({{"一", 0, 9}, {"二", 10, 20}})));  // too few
  const std::string three = "一\n，\n二\n三";   // lines 0, 2 and 3 are paragraphs
  const std::string trailing = "一\n二\n三\n";  // four lines, the last one empty
  // The text member refers to the strings above instead of copying them, so they have to outlive
  // the table. The long title has 25 characters, one over the limit.
  const struct {
    const char* why;
    const std::string& text;
    std::string json;
    bool ok;
  } cases[] = {
      {"every line once", three, legacy({{"甲", 0, 1}, {"乙", 2, 2}, {"丙", 3, 3}}), true},
      {"a stage without a paragraph", three, legacy({{"甲", 0, 0}, {"乙", 1, 1}, {"丙", 2, 3}}),
       false},
      {"a line left out", three, legacy({{"甲", 0, 0}, {"乙", 2, 2}, {"丙", 3, 3}}), false},
      {"past the last line", three, legacy({{"甲", 0, 1}, {"乙", 2, 2}, {"丙", 3, 4}}), false},
      {"a title over 24 characters", three,
       legacy({{"甲", 0, 1},
               {"乙", 2, 2},
               {"一二三四五六七八九十一二三四五六七八九十一二三四五", 3, 3}}),
       false},
      {"an empty title", three, legacy({{"", 0, 1}, {"乙", 2, 2}, {"丙", 3, 3}}), false},
      {"the final empty line covered", trailing, legacy({{"甲", 0, 0}, {"乙", 1, 1}, {"丙", 2, 3}}),
       true},
      {"the final empty line left out", trailing,
       legacy({{"甲", 0, 0}, {"乙", 1, 1}, {"丙", 2, 2}}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_chapter_stages(c.text, c.json).has_value(), c.ok) << c.why;
  // A text without paragraphs takes an empty list and refuses a stage. The last list of this test
  // fails because it ends at unit 6 of 7, although its line ranges are the ones accepted at the
  // top.
  EXPECT_TRUE(parse_chapter_stages("，\n。", "[]"));
  EXPECT_FALSE(parse_chapter_stages("，\n。", legacy({{"甲", 0, 1}})));
  // A list in the current form that fails its checks is not read as legacy.
  EXPECT_FALSE(parse_chapter_stages(
      four,
      R"([{"title":"甲","startOffset":0,"endOffset":4,"startParagraph":0,"endParagraph":1},)"
      R"({"title":"乙","startOffset":4,"endOffset":6,"startParagraph":2,"endParagraph":2},)"
      R"({"title":"丙","startOffset":6,"endOffset":6,"startParagraph":3,"endParagraph":3}])"));
}

TEST(ParseChapterStages, TitlesAndFrameIds) {
  std::string title80;
  for (int i = 0; i < 80; ++i) title80 += "字";
  // The title goes into the JSON unescaped, so the backslash and t of a case below become a tab
  // when parsed. Titles may have 80 characters here, against 24 in the legacy form.
  const auto one = [](const std::string& title) {
    return R"([{"title":")" + title + R"(","startOffset":0,"endOffset":4}])";
  };
  const std::string text = "甲乙丙丁";
  EXPECT_TRUE(parse_chapter_stages(text, one(title80)));
  EXPECT_FALSE(parse_chapter_stages(text, one(title80 + "字")));
  EXPECT_FALSE(parse_chapter_stages(text, one("\u3000开端")));
  EXPECT_FALSE(parse_chapter_stages(text, one("开\\t端")));
  EXPECT_TRUE(parse_chapter_stages(text, one("")));
  EXPECT_FALSE(parse_chapter_stages(text, ""));

  std::string long_text(58, 'a');
  const std::string three =
      R"([{"title":"","startOffset":0,"endOffset":10},{"title":"乙","frameId":"f-1","startOffset":10,"endOffset":30},{"title":"丙","startOffset":30,"endOffset":58}])";
  auto read = parse_chapter_stages(long_text, three);
  ASSERT_TRUE(read);
  // An untitled stage gets no frame id, and a given id is kept. The third stage has a title but no
  // id, so one is made from index 2, counted over the whole list, and units 30 to 58.
  EXPECT_FALSE((*read)[0].frame_id);
  EXPECT_EQ((*read)[1].frame_id, "f-1");
  EXPECT_EQ((*read)[2].frame_id, "legacy:2:30:58:丙");
}

TEST(StagesAreConsistent, OnlyTheWholeChapterStageMayHoldAutomaticSpansUntitled) {
  // Gives the stage one span of intensity 2 that covers the single unit after its start; an unset
  // manual makes it automatic.
  const auto stage = [](std::string title, std::uint64_t start, std::uint64_t end,
                        std::optional<bool> manual) {
    ChapterStage s;
    s.title = std::move(title);
    s.start = start;
    s.end = end;
    s.moods.push_back({start, start + 1, ReaderMood::Tension, 2, manual, std::nullopt});
    return s;
  };
  const std::string text = "甲乙丙丁";
  // A blank title counts as untitled on both sides of the rule.
  EXPECT_TRUE(stages_are_consistent(text, {stage("  ", 0, 4, std::nullopt)}));
  // The two lists differ in where the automatic span sits: under a blank title beside another
  // stage it is refused, under 乙 it is accepted.
  EXPECT_FALSE(
      stages_are_consistent(text, {stage(" ", 0, 2, std::nullopt), stage("乙", 2, 4, true)}));
  EXPECT_TRUE(
      stages_are_consistent(text, {stage(" ", 0, 2, true), stage("乙", 2, 4, std::nullopt)}));
  // An emoji advances later offsets by 2; a cut between its halves is refused.
  const std::string emoji = "甲😀乙";
  ChapterStage whole;
  whole.end = 4;
  EXPECT_TRUE(stages_are_consistent(emoji, {whole}));
  EXPECT_FALSE(stages_are_consistent(emoji, {stage("甲", 0, 2, true), stage("乙", 2, 4, true)}));
  EXPECT_TRUE(stages_are_consistent(emoji, {stage("甲", 0, 3, true), stage("乙", 3, 4, true)}));
  // On an empty text one untitled empty stage is consistent, with a span it is not.
  ChapterStage empty;
  EXPECT_TRUE(stages_are_consistent("", {empty}));
  // The helper's span takes units 0 to 1, which lies past the end of an empty text.
  EXPECT_FALSE(stages_are_consistent("", {stage("", 0, 0, true)}));
}

TEST(StageRecords, EqualityNamesAndTheBareWrittenForm) {
  ChapterStage a;
  a.title = "开端";
  a.end = 12;
  EXPECT_EQ(serialize_chapter_stage(a), R"({"title":"开端","startOffset":0,"endOffset":12})");
  a.moods.push_back({0, 5, ReaderMood::Curiosity, 2, std::nullopt, 1});
  ChapterStage b = copy_stage_record(a);
  EXPECT_TRUE(stages_equal(a, b));
  b.moods[0].manual = true;
  // An unset flag differs from a set one, and the comparison looks into the spans, not just at
  // their number.
  EXPECT_FALSE(stages_equal(a, b));
  EXPECT_EQ(a.moods[0].manual, std::nullopt);  // the copy is independent
  EXPECT_EQ(read_stage_emotion("喜悦"), StageEmotion::Joy);
  EXPECT_EQ(read_stage_emotion("渴望"), StageEmotion::Desire);
  EXPECT_EQ(read_stage_emotion("忧郁"), std::nullopt);
  EXPECT_EQ(read_reader_mood("紧张"), ReaderMood::Tension);
  EXPECT_EQ(read_reader_mood("compassion"), ReaderMood::Compassion);
  EXPECT_EQ(read_reader_mood("搞"), std::nullopt);
}

TEST(ParagraphTable, LineStartsParagraphsAndLength) {
  const struct {
    const char* text;
    std::vector<std::uint64_t> starts;
    std::vector<std::size_t> paragraphs;
    std::uint64_t length;
  } cases[] = {
      {"", {0}, {}, 0},
      {"甲\n\n，\n😀乙\n", {0, 2, 3, 5, 9}, {0, 3}, 9},
      {"a1\n 2", {0, 3}, {0, 1}, 5},
  };
  for (const auto& c : cases) {
    const ParagraphTable t = paragraph_table(c.text);
    EXPECT_EQ(t.line_starts, c.starts) << c.text;
    EXPECT_EQ(t.paragraph_lines, c.paragraphs) << c.text;
    EXPECT_EQ(t.length, c.length) << c.text;
  }
}

}  // namespace
}  // namespace quillstead::ai::structure
