// Reading the model's summary and main-structure replies, and the requests
// that ask for them.
#include "structure/structure_reply.h"

#include <gtest/gtest.h>

#include "llm/scripted_provider.h"
#include "structure/golden_prompts.h"
#include "structure/structure_fixtures.h"
#include "text/utf8.h"

namespace quillstead::ai::structure::structure_reply_test {
namespace {

// MaterialChunks is a shared pointer to a const list, so a test that needs other chunks builds a
// new list instead of editing the one it has.
MaterialChunks chunks_of(std::vector<MaterialChunk> chunks) {
  return std::make_shared<const std::vector<MaterialChunk>>(std::move(chunks));
}

// "段0\n段1\n…" with `count` paragraphs and two trailing blank lines.
std::string paragraphs(std::size_t count) {
  // For counts up to 10 every paragraph is 3 UTF-16 units, so paragraph k starts at 3k and the
  // whole text has 3 × count + 2 units; from 段10 on a paragraph would be longer and offsets worked
  // out this way would shift.
  std::string out;
  for (std::size_t k = 0; k < count; ++k) out += "段" + std::to_string(k) + "\n";
  return out + "\n\n";
}

std::string stages_reply(std::initializer_list<std::pair<const char*, int>> stages) {
  std::string out = R"({"stages":[)";
  bool first = true;
  for (const auto& [title, start] : stages) {
    if (!first) out += ",";
    first = false;
    out += R"({"title":")" + std::string(title) + R"(","startParagraph":)" + std::to_string(start) +
           "}";
  }
  return out + "]}";
}

TEST(StructureReply, CleaningRemovesOneClosedFence) {
  // A fence is removed only when it both opens and closes the answer. Three backticks alone cannot
  // be both, so they stay, while six are an opening and a closing fence with nothing between.
  const struct {
    const char* answer;
    const char* cleaned;
  } cases[] = {
      {"  {\"a\":1}\n", "{\"a\":1}"},
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"\n```\n{\"a\":1}\n```  ", "{\"a\":1}"},
      {"```json\n{\"a\":1}", "```json\n{\"a\":1}"},  // an open fence stays
      {"```", "```"},
      {"``````", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_reply_text(c.answer), c.cleaned) << c.answer;
  EXPECT_TRUE(read_reply_value("```json\n{\"stages\":[]}\n```"));
  EXPECT_FALSE(read_reply_value("```json\n{\"stages\":[]}"));
  EXPECT_FALSE(read_reply_value("{\"stages\":[]} tail"));
}

TEST(StructureReply, MainStructureTilesTheChapterOnParagraphStarts) {
  const std::string text = paragraphs(10);
  const auto table = paragraph_table(text);
  auto stages = primary_reply_stages(
      "```json\n" + stages_reply({{" 开端 ", 0}, {"转折", 4}, {"结局", 8}}) + "\n```", table, {});
  ASSERT_TRUE(stages) << stages.error().detail();
  ASSERT_EQ(stages->size(), 3u);
  EXPECT_EQ((*stages)[0].title, "开端");  // stored without the spaces around it
  EXPECT_EQ((*stages)[0].start, 0u);
  EXPECT_EQ((*stages)[0].end, 12u);  // "段k\n" is 3 units
  // Only the starts are taken from the reply; each end is the next stage's start, so starts 0, 4
  // and 8 give 0–12, 12–24 and 24–32.
  EXPECT_EQ((*stages)[1].start, 12u);
  EXPECT_EQ((*stages)[1].end, 24u);
  // The trailing blank lines belong to the last stage.
  EXPECT_EQ((*stages)[2].end, text::utf16_length(text));
  EXPECT_FALSE((*stages)[0].frame_id || (*stages)[0].intensity || (*stages)[0].emotion);

  // Array forms read like objects; unknown keys are ignored.
  auto arrays = primary_reply_stages(
      R"([[["开端",0],{"title":"转折","startParagraph":4,"endParagraph":7,"reading":"x"},["结局",8]]])",
      table, {});
  ASSERT_TRUE(arrays) << arrays.error().detail();
  EXPECT_EQ(*arrays, *stages);
  // So does the bare list of stages.
  auto bare = primary_reply_stages(R"([["开端",0],{"title":"转折","startParagraph":4},["结局",8]])",
                                   table, {});
  ASSERT_TRUE(bare) << bare.error().detail();
  EXPECT_EQ(*bare, *stages);
}

TEST(StructureReply, MainStructureRefusesBadCountsRangesAndTitles) {
  // The limit is 24 characters, not bytes: the accepted title of 24 characters is already 72 bytes
  // long.
  std::string long_title;
  for (int i = 0; i < 25; ++i) long_title += "章";
  std::string max_title;
  for (int i = 0; i < 24; ++i) max_title += "章";
  // The number of stages allowed depends on the paragraphs: one paragraph takes one stage, two
  // take exactly two, and ten take three to seven. Starts must begin at 0, rise strictly and stay
  // below the paragraph count.
  const struct {
    std::size_t paragraphs;
    std::string reply;
    bool accepted;
  } cases[] = {
      {2, stages_reply({{"甲", 0}, {"乙", 1}}), true},
      {2, stages_reply({{"甲", 0}}), false},
      {2, stages_reply({{"甲", 0}, {"乙", 1}, {"丙", 1}}), false},  // three stages, two paragraphs
      {1, stages_reply({{"甲", 0}}), true},
      {10, stages_reply({{"甲", 0}, {"乙", 2}}), false},
      {10, stages_reply({{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 4}, {"f", 5}, {"g", 6}}),
       true},
      {10,
       stages_reply(
           {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 4}, {"f", 5}, {"g", 6}, {"h", 7}}),
       false},
      {10, stages_reply({{"甲", 0}, {"乙", 2}, {"丙", 2}}), false},   // not increasing
      {10, stages_reply({{"甲", 0}, {"乙", 2}, {"丙", 10}}), false},  // start = paragraph count
      {10, stages_reply({{"甲", 1}, {"乙", 2}, {"丙", 5}}), false},   // first start not 0
      {10, stages_reply({{"甲", 0}, {long_title.c_str(), 2}, {"丙", 5}}), false},
      {10, stages_reply({{"甲", 0}, {max_title.c_str(), 2}, {"丙", 5}}), true},
      {10, stages_reply({{"甲", 0}, {"  ", 2}, {"丙", 5}}), false},
      {10, stages_reply({{"甲", 0}, {"a\\u0007b", 2}, {"丙", 5}}), false},
  };
  for (const auto& c : cases) {
    auto got = primary_reply_stages(c.reply, paragraph_table(paragraphs(c.paragraphs)), {});
    EXPECT_EQ(got.has_value(), c.accepted) << c.paragraphs << " " << c.reply;
    if (!got) {
      EXPECT_EQ(got.error(), llm::LlmError::bad_reply("主结构的名称或段落范围不对"));
    }
  }
}

TEST(StructureReply, UnreadableRepliesNameTheReadersProblem) {
  const auto table = paragraph_table(paragraphs(3));
  for (const char* reply : {
           R"({"stages":[{"title":"甲","startParagraph":0.5}]})",
           R"({"stages":[{"title":"甲","startParagraph":-1}]})",
           R"({"stages":[{"title":"甲","startParagraph":"0"}]})",
           R"({"stages":[{"title":"甲"}]})",
           R"({"parts":[]})",
           "not json",
       }) {
    auto got = primary_reply_stages(reply, table, {});
    ASSERT_FALSE(got) << reply;
    EXPECT_EQ(got.error().kind(), llm::LlmError::Kind::BadReply);
    // A reply of the wrong shape gets this prefix and the reader's own reason, unlike the fixed
    // message for readable stages that break a rule. Numbers are not converted: 0.5, -1 and the
    // string "0" are all refused.
    EXPECT_TRUE(got.error().detail().starts_with("章节结构回答格式不对：")) << got.error().detail();
    EXPECT_GT(got.error().detail().size(), std::string_view("章节结构回答格式不对：").size());
  }
}

TEST(StructureReply, UnchangedStagesKeepTheirCollapsedStateAndEmotion) {
  const std::string text = paragraphs(3);
  // kept matches the new second stage in title and range. moved has the range of the new third
  // stage, 6 to 11, but another title, which is enough to lose its state.
  ChapterStage kept;
  kept.title = "乙";
  kept.start = 3;
  kept.end = 6;
  kept.emotion = Emotion::Fear;
  kept.intensity = 4;
  // An explicit false, so that the carried value can be told from one never set.
  kept.collapsed = false;
  ChapterStage moved = kept;
  moved.title = "丙";
  moved.start = 6;
  moved.end = text::utf16_length(text);
  moved.intensity = 2;
  auto stages = primary_reply_stages(stages_reply({{"甲", 0}, {"乙", 1}, {"丁", 2}}),
                                     paragraph_table(text), {kept, moved});
  ASSERT_TRUE(stages);
  EXPECT_EQ((*stages)[1].emotion, Emotion::Fear);
  EXPECT_EQ((*stages)[1].intensity, 4);
  EXPECT_EQ((*stages)[1].collapsed, false);
  EXPECT_FALSE((*stages)[2].emotion);  // another title
  EXPECT_FALSE((*stages)[2].intensity);
  EXPECT_FALSE((*stages)[2].collapsed);
}

TEST(StructureReply, SummariesAreCollapsedAndShortened) {
  std::string long_summary;
  // The runs are 160, 61 and 79 characters. Shortening keeps the first 160 and the last 79 around
  // one ellipsis, 240 in all, so exactly the middle run vanishes. The later case of exactly 240
  // characters is left as it is.
  for (int i = 0; i < 300; ++i) long_summary += i < 160 ? "甲" : i < 221 ? "乙" : "丙";
  auto shortened = read_summary_reply(R"({"summary":")" + long_summary + R"("})");
  ASSERT_TRUE(shortened);
  std::string expected;
  for (int i = 0; i < 160; ++i) expected += "甲";
  expected += "…";
  for (int i = 0; i < 79; ++i) expected += "丙";
  EXPECT_EQ(*shortened, expected);

  auto spaced = read_summary_reply("[\" 段0–2：接单\\n\\n　段3：核实 \"]");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced, "段0–2：接单 段3：核实");

  std::string exactly(240, 'x');
  auto kept = read_summary_reply(R"({"summary":")" + exactly + R"("})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, exactly);

  EXPECT_EQ(read_summary_reply(R"({"summary":" \n\t　"})").error(),
            llm::LlmError::bad_reply("章节梗概格式不对"));
  EXPECT_TRUE(
      read_summary_reply(R"({"text":"x"})").error().detail().starts_with("章节结构回答格式不对："));
}

TEST(StructureReply, RequestsAreTheStructureStepsOwn) {
  MaterialChunk chunk{"[段3–4，片5–7] 可标注 | 正文\n", 5, 7, 3, 4};
  // Only the first 80 characters of the title reach the prompt: the quote, written as an escape,
  // and 79 of the 80 letters after it.
  std::string title(81, 'T');
  title[0] = '"';
  auto summary = summary_request(title, chunk);
  EXPECT_EQ(summary.system, golden::kSummarySystem);
  EXPECT_EQ(summary.user, "章节名：\"\\\"" + std::string(79, 'T') +
                              "\"\n本批自然段：3–4\n[段3–4，片5–7] 可标注 | 正文\n");
  EXPECT_EQ(summary.max_tokens, 1024u);
  EXPECT_FALSE(summary.temperature);

  auto primary = primary_request("第一章", 12, chunk);
  EXPECT_EQ(primary.system, golden::kPrimarySystem);
  EXPECT_EQ(primary.user,
            "章节名：\"第一章\"\n非空段落共 12 段（0 至 11）。\n[段3–4，片5–7] 可标注 | 正文\n");
  EXPECT_EQ(primary.max_tokens, 1024u);
  EXPECT_FALSE(primary.temperature);
}

struct ScriptedRun {
  testing::ScriptedProvider provider;
  runtime::CancelFlag stop;
  RunTokens tokens;
  // access is built from the three members above it. C++ initialises members in declaration order,
  // so it must stay last. Its callback reports the input as still current every time.
  ModelAccess access{provider, stop, [] { return true; }, tokens};
};

// Two chunks: each is summarised, the summaries regrouped into one chunk,
// and the main request sees that chunk.
TEST(StructureReply, LongMaterialIsSummarisedBeforeTheMainRequest) {
  auto input = testing::input_of(21, paragraphs(4), {});
  input.primary =
      PrimaryInput{chunks_of({MaterialChunk{"[段0–1，片0–1] 可标注 | 段0\n", 0, 1, 0, 1},
                              MaterialChunk{"[段2–3，片2–3] 可标注 | 段2\n", 2, 3, 2, 3}}),
                   {}};
  ScriptedRun run;
  // The \n here is a JSON escape; the summary is collapsed to one line before it is put after
  // [段0–1] in the main request.
  run.provider.queue_text(R"({"summary":"接到\n订单"})");
  run.provider.queue_text(R"(["核实规则"])");
  run.provider.queue_text(stages_reply({{"接单", 0}, {"核实", 2}, {"约见", 3}}));
  auto part = run_primary_part(input, run.access);
  ASSERT_TRUE(part);
  ASSERT_TRUE(part->outcome.is_done());
  ASSERT_EQ(part->stages.size(), 3u);
  EXPECT_EQ(part->stages[2].start, 9u);
  const auto requests = run.provider.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].user, "章节名：\"第一章\"\n本批自然段：2–3\n[段2–3，片2–3] 可标注 | 段2\n");
  EXPECT_EQ(requests[2].system, golden::kPrimarySystem);
  EXPECT_EQ(
      requests[2].user,
      "章节名：\"第一章\"\n非空段落共 4 段（0 至 3）。\n[段0–1] 接到 订单\n[段2–3] 核实规则\n");
}

TEST(StructureReply, APrimaryFailureKeepsTheCurrentStages) {
  auto input = testing::input_of(21, paragraphs(4), {});
  ChapterStage whole;
  whole.title = "全章";
  whole.end = input.length;
  input.stages = {whole};
  input.primary = PrimaryInput{
      chunks_of({MaterialChunk{"a\n", 0, 0, 0, 0}, MaterialChunk{"b\n", 1, 1, 1, 1}}), {}};
  ScriptedRun run;
  run.provider.queue_text(R"({"summary":"  "})");
  auto part = run_primary_part(input, run.access);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->outcome.failure, llm::LlmError::bad_reply("章节梗概格式不对"));
  EXPECT_EQ(part->stages, input.stages);
  // The blank summary ends the part at once: the second chunk is not sent. The failure is a value
  // inside the part, so the caller still gets its stages back.
  EXPECT_EQ(run.provider.requests().size(), 1u);

  input.primary->chunks = chunks_of({input.primary->chunks->front()});
  // A raised stop flag gives no part at all, unlike a bad reply, which gives a part with a
  // failure.
  run.stop.raise();
  EXPECT_FALSE(run_primary_part(input, run.access));
}

}  // namespace
}  // namespace quillstead::ai::structure::structure_reply_test
