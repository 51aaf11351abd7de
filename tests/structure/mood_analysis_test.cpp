// The reader-mood requests, their answers and the structure step's use of
// them, against a scripted provider.
#include "structure/mood_analysis.h"

#include <gtest/gtest.h>

#include "llm/scripted_provider.h"
#include "structure/golden_prompts.h"
#include "structure/structure_fixtures.h"
#include "text/utf8.h"

namespace quillstead::ai::structure::mood_analysis_test {
namespace {

using Kind = MoodLabel::Kind;
using llm::LlmError;

// Checks the mood step at three levels: the request text built for chosen pieces, the reading of
// an answer into one label per target, and the whole part with its retries, failures and stops.
// Chapters are made from short lists of pieces, which chapter_of lays out as content with offsets
// and mood_input wraps for run_mood_part. Target and answer numbers are indexes into that list,
// unmarked pieces included. Answers are queued on the scripted provider before the part runs, and
// the requests it recorded are examined afterwards.
struct Piece {
  std::string text;
  // An unmarked piece keeps its number and its place in the text but is not quoted as a clue, as
  // piece 2 of the first request test shows.
  bool marked = true;
};

// The pieces laid end to end as the chapter's (normalised) content.
struct Chapter {
  std::string content;
  StructureMaterial material;
};

// Each start is taken before the text is appended and each end after it, so the pieces touch
// without gaps. Offsets are kept both in bytes and in UTF-16 units: "甲走进门。" as first piece covers
// bytes 0–15 but units 0–5, and the expected stage and mood positions below are in units.
Chapter chapter_of(const std::vector<Piece>& pieces) {
  Chapter c;
  for (const auto& p : pieces) {
    MaterialPiece m;
    m.byte_start = c.content.size();
    m.start = text::utf16_length(c.content);
    c.content += p.text;
    m.byte_end = c.content.size();
    m.end = text::utf16_length(c.content);
    m.marked = p.marked;
    m.changed = p.marked;
    c.material.pieces.push_back(m);
  }
  return c;
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The search resumes one byte after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

MoodLabel rated(ReaderMood mood, std::uint8_t intensity) { return {Kind::Rated, mood, intensity}; }

TEST(MoodRequest, GroupsCluesAndTargetsAsTheReaderMeetsThem) {
  auto c = chapter_of({{"甲走进门。"},
                       {"乙抬头。"},
                       {"丙没说话。", false},
                       {"丁笑了。"},
                       {"戊也笑了。"},
                       {"己站起来。"}});
  // Unit 14 is where unmarked piece 2 ends and piece 3 begins. The stage and the mood below both
  // end there, which puts them level with piece 3 and makes the order of the clues visible.
  c.material.titled_stage_ends = {{"开端", 14}};
  c.material.kept_moods = {MoodSpan{9, 14, ReaderMood::Curiosity, 2, std::nullopt, 1}};
  // Piece 3 is marked but left out of the targets, so it has to appear as a clue before the second
  // group and not as text to label.
  const std::vector<std::size_t> targets = {0, 1, 4, 5};
  auto request = mood_request(targets, c.content, c.material, false);
  EXPECT_EQ(request.system, golden::kMoodSystem);
  EXPECT_EQ(request.max_tokens, 2304u);
  EXPECT_FALSE(request.temperature);
  // Clues at one position keep the order they were made in: earlier
  // pieces, then the stage, then the mood.
  EXPECT_EQ(request.user,
            "标注本批列出的目标片号。按顺序读各组，前读线索不在标注范围。\n"
            "【本组前读线索】\n"
            "章首，无更早内容。\n"
            "【本组待标正文】\n"
            "[片0] \"甲走进门。\"\n"
            "[近前0→片1] \"甲走进门。\"\n"
            "[片1] \"乙抬头。\"\n"
            "【本组前读线索】\n"
            "较早的目标 0 已列出，可作已读线索。\n"
            "较早的目标 1 已列出，可作已读线索。\n"
            "[前读3] \"丁笑了。\"\n"
            "先前已结束的主区（编务标签）：\"开端\"\n"
            "先前已有心理标签：curiosity，2级。\n"
            "【本组待标正文】\n"
            "[片4] \"戊也笑了。\"\n"
            "[近前4→片5] \"戊也笑了。\"\n"
            "[片5] \"己站起来。\"\n");
}

TEST(MoodRequest, RetryModeAndTheClueBudget) {
  // The nearest earlier piece takes the whole clue budget: cut to its last
  // 432 bytes, moved forward to a character boundary; the next gets none.
  auto c = chapter_of({{"早。"}, {repeat("字", 200) + "a"}, {"好。"}});
  // Piece 1 has 601 bytes, so its last 432 begin at byte 169, inside a character. The cut moves on
  // to byte 171, which leaves 143 characters and the "a", 430 bytes in all. Without the one-byte
  // ending the raw cut would already fall on a boundary.
  auto request = mood_request(std::vector<std::size_t>{2}, c.content, c.material, true);
  EXPECT_EQ(request.user,
            "补标本批列出的目标片号。按顺序读各组，前读线索不在补标范围。\n"
            "【本组前读线索】\n"
            "[前读1] 节录 \"" +
                repeat("字", 143) +
                "a\"\n"
                "【本组待标正文】\n"
                "[片2] \"好。\"\n");

  // A piece shown as a clue for one group is named by number in the next.
  auto d = chapter_of({{"一。"}, {"二。"}, {"三。", false}, {"四。"}});
  // Unmarked piece 2 parts the targets into two groups, and piece 0 is near enough to be a clue
  // for both. Its text may be quoted once; the second group refers back to it.
  auto two = mood_request(std::vector<std::size_t>{1, 3}, d.content, d.material, false);
  EXPECT_EQ(count_of(two.user, "[前读0] \"一。\""), 1u);
  EXPECT_NE(
      two.user.find("前读位置 0 的原文已在本请求上方列出。\n较早的目标 1 已列出，可作已读线索。"),
      std::string::npos)
      << two.user;
}

TEST(MoodRequest, NoCluesFromTooFarBack) {
  // Nine pieces back, or more than 720 units before the group.
  std::vector<Piece> nine = {{"远。"}};
  // The fillers are unmarked so that they offer no clue themselves. Piece 0 is then the one
  // candidate, nine places before target 9.
  for (int i = 0; i < 8; ++i) nine.push_back({"中。", false});
  nine.push_back({"近。"});
  auto far_back = chapter_of(nine);
  // Here the distance in units decides: piece 0 is two places back, but it ends at unit 2 and the
  // target starts at 802.
  auto long_gap = chapter_of({{"远。"}, {repeat("空", 800), false}, {"近。"}});
  for (const auto* c : {&far_back, &long_gap}) {
    const std::size_t target = c->material.pieces.size() - 1;
    auto request = mood_request(std::vector<std::size_t>{target}, c->content, c->material, false);
    EXPECT_NE(
        request.user.find("【本组前读线索】\n附近前文未提供，按可读证据判断。\n【本组待标正文】"),
        std::string::npos)
        << request.user;
  }
  // A stage that ended inside the window still gives its clue.
  auto staged = long_gap;
  // Unit 600 lies 202 units before the target at 802, inside the 720. The title of 40 characters
  // also shows the cut to 36, since the closing quote is part of the searched text.
  staged.material.titled_stage_ends = {{repeat("名", 40), 600}};
  auto request = mood_request(std::vector<std::size_t>{2}, staged.content, staged.material, false);
  EXPECT_NE(request.user.find("先前已结束的主区（编务标签）：\"" + repeat("名", 36) + "\"\n"),
            std::string::npos)
      << request.user;
}

TEST(MoodRequest, NearContextIsCappedPerTargetAndPerRequest) {
  std::vector<Piece> pieces;
  // Long pieces get even numbers and short ones odd, so each short target follows a long piece
  // worth repeating.
  for (int i = 0; i < 8; ++i) {
    pieces.push_back({repeat("长", 80)});  // 240 bytes, 80 characters
    pieces.push_back({"嗯。"});
  }
  auto c = chapter_of(pieces);
  std::vector<std::size_t> targets(16);
  for (std::size_t i = 0; i < 16; ++i) targets[i] = i;
  const auto user = mood_request(targets, c.content, c.material, false).user;
  // Five repeats of 216 bytes, then the 120 bytes left, then none.
  EXPECT_EQ(count_of(user, "节录 \"" + repeat("长", 72) + "\"\n"), 5u);
  // The request has 1200 bytes for these repeats. Targets 1, 3, 5, 7 and 9 use 5 × 216 = 1080, so
  // target 11 gets 120 bytes, or 40 characters. Targets 13 and 15 get a pointer to the piece
  // already read in place of its text.
  EXPECT_NE(user.find("[近前10→片11] 节录 \"" + repeat("长", 40) + "\"\n"), std::string::npos);
  EXPECT_NE(user.find("片13的直接前因见已读片12。\n"), std::string::npos);
  EXPECT_NE(user.find("片15的直接前因见已读片14。\n"), std::string::npos);
  // A long target never repeats the one before it.
  EXPECT_NE(user.find("片2的直接前因见已读片1。\n[片2]"), std::string::npos);
}

TEST(MoodReply, ReadsRangesTextsAndAliases) {
  const std::vector<std::size_t> targets = {3, 4, 5, 9};
  // The range 3–5 fills three labels with one element. The Chinese mood name and the intensity
  // written as text are accepted, and target 9, which no element names, keeps the default label.
  auto labels = read_mood_labels(
      R"({"moods":[{"startUnit":3,"endUnit":5,"reading":"x","mood":"紧张","intensity":"2"}]})",
      targets);
  EXPECT_EQ(labels, (std::vector<MoodLabel>{rated(ReaderMood::Tension, 2),
                                            rated(ReaderMood::Tension, 2),
                                            rated(ReaderMood::Tension, 2),
                                            {}}));

  // One answer mixes several loose forms: a code fence, a list wrapped in a second list, a number
  // as text with spaces and a plus sign, elements as arrays in the order start, end, mood,
  // intensity, and a mood given as an object's key.
  auto plus = read_mood_labels(
      "```json\n[[{\"startUnit\":\" +9 \",\"endUnit\":9,\"mood\":\"amusement\",\"intensity\":5},"
      "[4,4,\"哀怜\",1],[5,5,{\"兴奋\":null},3]]]\n```",
      targets);
  EXPECT_EQ(plus[3], rated(ReaderMood::Amusement, 5));
  EXPECT_EQ(plus[1], rated(ReaderMood::Compassion, 1));
  EXPECT_EQ(plus[2], rated(ReaderMood::Excitement, 3));
}

TEST(MoodReply, IgnoresBrokenElementsOnly) {
  // The gap between 5 and 9 matters: both ends of the range 5–9 are targets, yet the element is
  // refused because 6, 7 and 8 are not. The range 2–3 fails at its first number.
  const std::vector<std::size_t> targets = {3, 4, 5, 9};
  for (const char* element : {
           R"({"startUnit":-3,"endUnit":3,"mood":"tension","intensity":2})",
           R"({"startUnit":3.5,"endUnit":3,"mood":"tension","intensity":2})",
           R"({"startUnit":"-3","endUnit":3,"mood":"tension","intensity":2})",
           R"({"startUnit":"3a","endUnit":3,"mood":"tension","intensity":2})",
           R"({"startUnit":"+","endUnit":3,"mood":"tension","intensity":2})",
           R"({"startUnit":"99999999999999999999","endUnit":3,"mood":"tension","intensity":2})",
           R"({"startUnit":2,"endUnit":3,"mood":"tension","intensity":2})",
           R"({"startUnit":5,"endUnit":9,"mood":"tension","intensity":2})",
           R"({"startUnit":4,"endUnit":3,"mood":"tension","intensity":2})",
           R"({"startUnit":3,"endUnit":3,"mood":"tension","intensity":0})",
           R"({"startUnit":3,"endUnit":3,"mood":"tension","intensity":6})",
           R"({"startUnit":3,"endUnit":3,"mood":"fear","intensity":2})",
           R"({"startUnit":3,"endUnit":3,"mood":"tension"})",
           R"({"startUnit":3,"endUnit":3,"mood":"tension","intensity":2,"manual":false})",
           R"(7)",
       }) {
    // The broken element goes first and a good one for piece 4 follows, so a reader that gave up
    // at the first error would lose that label too.
    auto labels =
        read_mood_labels(std::string(R"({"moods":[)") + element +
                             R"(,{"startUnit":4,"endUnit":4,"mood":"tension","intensity":2}]})",
                         targets);
    EXPECT_EQ(labels, (std::vector<MoodLabel>{{}, rated(ReaderMood::Tension, 2), {}, {}}))
        << element;  // the next element still reads
  }
  // An answer that can't be read still gives one default label per target, so the result can be
  // matched with the targets by index.
  EXPECT_EQ(read_mood_labels("not json", targets), std::vector<MoodLabel>(4));
  EXPECT_EQ(read_mood_labels(R"({"moods":{}})", targets), std::vector<MoodLabel>(4));
}

TEST(MoodReply, RepeatsAgreeOrConflict) {
  const std::vector<std::size_t> targets = {0, 1};
  // Piece 0 is named three times with the same meaning, since 好奇 and curiosity are one mood, and
  // stays rated. Piece 1 gets 3, then 4, then 3 again through the range 0–1; the later agreement
  // does not undo the conflict.
  auto labels = read_mood_labels(
      R"({"moods":[[0,0,"好奇",3],[0,0,"curiosity",3],[1,1,"好奇",3],[1,1,"好奇",4],[0,1,"好奇",3]]})",
      targets);
  EXPECT_EQ(labels[0], rated(ReaderMood::Curiosity, 3));
  EXPECT_EQ(labels[1].kind, Kind::Conflicting);
}

// Values span the full unsigned 64-bit range, and one past its end gives no value instead of
// wrapping to 0. A JSON number with a fraction part is refused even when it is whole, as 1.0 is.
TEST(MoodReply, WholeNumbers) {
  const struct {
    const char* json;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"7", 7},
      {"\" 12 \"", 12},
      {"\"+3\"", 3},
      {"18446744073709551615", UINT64_MAX},
      {"\"18446744073709551616\"", {}},
      {"-1", {}},
      {"1.0", {}},
      {"\"\"", {}},
      {"\"+\"", {}},
      {"\"-\"", {}},
      {"\"1.5\"", {}},
      {"\"++1\"", {}},
      {"true", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(whole_number_value(nlohmann::json::parse(c.json)), c.value) << c.json;
}

struct ScriptedRun {
  testing::ScriptedProvider provider;
  runtime::CancelFlag stop;
  RunTokens tokens;
  // Must stay below the members it is built from, because members are initialised in the order
  // they are declared.
  ModelAccess access{provider, stop, [] { return true; }, tokens};
};

// Five marked pieces and an unmarked one between the third and fourth.
StructureInput mood_input(std::vector<std::vector<std::size_t>> batches) {
  // Every piece is two characters long, so piece i covers units 2i to 2i + 2 and the chapter ends
  // at 12. The spans expected below follow from this.
  auto c = chapter_of({{"一。"}, {"二。"}, {"三。"}, {"隔。", false}, {"四。"}, {"五。"}});
  auto input = testing::input_of(21, c.content, {});
  input.mood = MoodInput{c.material, std::move(batches)};
  return input;
}

TEST(MoodPart, JoinsEqualNeighboursIntoSpansOnOneUntitledStage) {
  ScriptedRun run;
  auto input = mood_input({{0, 1, 2}, {4, 5}});
  // Pieces 0 and 1 share a label and join into units 0–4; piece 2 differs in intensity alone and
  // still starts its own span.
  run.provider.queue_text(R"({"moods":[[0,1,"tension",2],[2,2,"tension",3]]})");
  run.provider.queue_text(R"({"moods":[[4,5,"tension",3]]})");
  auto part = run_mood_part(input, {}, run.access);
  ASSERT_TRUE(part);
  EXPECT_TRUE(part->outcome.is_done());
  ASSERT_EQ(part->stages.size(), 1u);
  EXPECT_EQ(part->stages[0].title, "");
  EXPECT_EQ(part->stages[0].end, 12u);
  const std::vector<MoodSpan> expected = {
      {0, 4, ReaderMood::Tension, 2, std::nullopt, 1},
      {4, 6, ReaderMood::Tension, 3, std::nullopt, 1},
      {8, 12, ReaderMood::Tension, 3, std::nullopt, 1},  // the unmarked piece separates
  };
  EXPECT_EQ(part->stages[0].moods, expected);
  EXPECT_EQ(run.provider.requests().size(), 2u);
}

TEST(MoodPart, RetriesOpenPiecesInGroupsOfFour) {
  ScriptedRun run;
  auto input = mood_input({{0, 1, 2, 4, 5}});
  // An unreadable answer leaves all five targets open. They are asked for again as 0, 1, 2, 4 and
  // then 5, which makes three requests.
  run.provider.queue_text("不是 JSON");
  run.provider.queue_text(R"({"moods":[[0,2,"anger",1],[4,4,"anger",1]]})");
  run.provider.queue_text(R"({"moods":[[5,5,"excitement",4]]})");
  auto part = run_mood_part(input, {}, run.access);
  ASSERT_TRUE(part);
  EXPECT_TRUE(part->outcome.is_done());
  const auto requests = run.provider.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[1].user.starts_with("补标本批"));
  EXPECT_NE(requests[1].user.find("[片4]"), std::string::npos);
  EXPECT_EQ(requests[1].user.find("[片5]"), std::string::npos);
  EXPECT_NE(requests[2].user.find("[片5]"), std::string::npos);
  // Anger covers units 0–6 and 8–10, parted by unmarked piece 3, and excitement covers 10–12.
  ASSERT_EQ(part->stages[0].moods.size(), 3u);
  EXPECT_EQ(part->stages[0].moods[2].mood, ReaderMood::Excitement);
}

// Each open piece gets one retry. A truncated answer counts as failed even when its JSON is
// complete, and a lack of balance ends the part at once, without a second request.
TEST(MoodPart, FailuresKeepTheCurrentSpans) {
  const struct {
    const char* what;
    std::vector<llm::LlmResult<llm::ChatAnswer>> answers;
    LlmError failure;
  } cases[] = {
      {"retry not JSON either",
       {llm::ChatAnswer{"x", {}, false}, llm::ChatAnswer{"y", {}, false}},
       LlmError::bad_reply("读者心理仍有片段缺报或范围不对")},
      {"conflict stays",
       {llm::ChatAnswer{R"({"moods":[[0,0,"anger",1],[0,0,"anger",2]]})", {}, false},
        llm::ChatAnswer{R"({"moods":[[0,0,"anger",1],[0,0,"tension",1]]})", {}, false}},
       LlmError::bad_reply("读者心理仍有片段缺报或范围不对")},
      {"truncated twice",
       {llm::ChatAnswer{R"({"moods":[[0,0,"anger",1]]})", {}, true},
        llm::ChatAnswer{R"({"moods":[[0,0,"anger",1]]})", {}, true}},
       LlmError::bad_reply("章节结构回答被截断")},
      {"service down", {std::unexpected(LlmError::no_balance())}, LlmError::no_balance()},
  };
  for (const auto& c : cases) {
    ScriptedRun run;
    for (const auto& a : c.answers) run.provider.queued.push_back(a);
    auto input = mood_input({{0}});
    ChapterStage current;
    current.title = "开端";
    current.end = 12;
    current.moods = {MoodSpan{2, 4, ReaderMood::Anger, 5, true, std::nullopt}};
    input.stages = {current};
    // The stages handed to the part carry no moods, so the equality check on the stages holds only
    // if the spans, the manual one included, are restored from the input.
    auto bare = current;
    bare.moods.clear();
    auto part = run_mood_part(input, {bare}, run.access);
    ASSERT_TRUE(part) << c.what;
    ASSERT_EQ(part->outcome.kind, PartOutcome::Kind::Failed) << c.what;
    EXPECT_EQ(part->outcome.failure, c.failure) << c.what;
    EXPECT_EQ(part->stages, input.stages) << c.what;
    // Equal counts show that every queued answer was asked for and that no further attempt
    // followed.
    EXPECT_EQ(run.provider.requests().size(), c.answers.size()) << c.what;
  }
}

TEST(MoodPart, AStopEndsTheWorkAndNoMoodInputKeepsTheSpans) {
  ScriptedRun run;
  // Raised before the run, the stop gives no result at all, unlike a failure, which returns a part
  // with the old spans.
  run.stop.raise();
  EXPECT_FALSE(run_mood_part(mood_input({{0}}), {}, run.access));
  EXPECT_EQ(run.provider.calls, 0);

  ScriptedRun idle;
  auto input = mood_input({});
  input.mood.reset();
  ChapterStage old;
  old.title = "旧";
  old.end = 12;
  // This span crosses the border of the new stages at 6, so it is split into 0–6 on the first and
  // 6–8 on the second.
  old.moods = {MoodSpan{0, 8, ReaderMood::Anger, 2, std::nullopt, 1}};
  input.stages = {old};
  ChapterStage first;
  first.title = "新一";
  first.end = 6;
  ChapterStage second = first;
  second.title = "新二";
  second.start = 6;
  second.end = 12;
  auto part = run_mood_part(input, {first, second}, idle.access);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->outcome.kind, PartOutcome::Kind::NotRun);
  ASSERT_EQ(part->stages.size(), 2u);
  EXPECT_EQ(part->stages[0].moods[0].end, 6u);  // clipped onto the new stages
  EXPECT_EQ(part->stages[1].moods[0].start, 6u);
  EXPECT_EQ(part->stages[1].moods[0].end, 8u);
}

}  // namespace
}  // namespace quillstead::ai::structure::mood_analysis_test
