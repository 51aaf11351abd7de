/*
 * Pins down the text rules the conversion applies to script lines: what kind of speech a narration
 * line holds, what is left once its opening marks are stripped, how a failed step is worded, and
 * how long an episode reads. The first three tests run tables of inputs against expected answers.
 * The length tests instead render the same scenes as plain text and count the result, so
 * episode_visible_length is held to the renderer and a change to one of them alone fails here.
 */
#include "convert/wording_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "llm/error_text.h"
#include "screenplay/render.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::convert {
namespace wording_checks_test {
namespace {

using S = SpeechInNarration;

// A verb inside a closed quotation does not count, nor does 道 in 知道 or 答 in 滴答. A verb soon
// followed by a colon or a quotation is Direct; one with neither near it is Reported. In the pair
// at the limit, the second text has its colon ninth after 问 and is still Direct. A later verb can
// decide: the 说 closed by a full stop gives way to the 问： after it.
TEST(ScriptWordCheck, TellsDirectReportedAndNoSpeech) {
  struct Case {
    const char* text;
    S answer;
  };
  const Case cases[] = {
      {"他说：“走吧。”", S::Direct},
      {"他说他明天走。", S::Reported},
      {"她拿起小说。", S::None},
      {"他说，「走吧。」", S::Direct},
      {"他说， 『走吧。』", S::Direct},
      {"他说，明天再走。", S::Reported},
      // The colon is the tenth character after the verb.
      {"他问了很久很久很久才走：好。", S::Reported},
      {"他问了很久很久很久才：好。", S::Direct},
      {"“你说呢”她笑了。", S::None},
      {"「他说：走」", S::None},
      {"他说了一句：来得慢。", S::Direct},
      {"她笑道\"好\"", S::Direct},
      {"他知道答案。", S::None},
      {"雨滴滴滴答答落下。", S::None},
      {"她低声说。随后问：“谁？”", S::Direct},
      {"他喊了一声。", S::Reported},
      // An unclosed quotation hides nothing after it.
      {"“他说了句：走", S::Direct},
  };
  for (const auto& c : cases) EXPECT_EQ(script_word_check(c.text), c.answer) << c.text;
}

TEST(WordingChecks, StripsLineMarksAndFindsLeadingPronouns) {
  struct Case {
    const char* text;
    const char* stripped;
    bool pronoun;
  };
  // A 人 after the pronoun cancels 他 but not 她, and 它 counts when alone but not in 它山之石.
  const Case cases[] = {
      {"随后，▲他推开门", "他推开门", true},
      {"（低声）他说", "他说", true},
      {"他人都走了", "他人都走了", false},
      {"她人呢", "她人呢", true},
      {"它", "它", true},
      {"它山之石", "它山之石", false},
      {" 、片刻后（回头）门外林照站着", "林照站着", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    // The pronoun check takes the stripped text: 随后，▲他推开门 begins with its pronoun only once the
    // marks before 他 are gone.
    const auto rest = strip_line_marks(c.text);
    EXPECT_EQ(rest, c.stripped) << c.text;
    EXPECT_EQ(starts_with_pronoun(rest), c.pronoun) << c.text;
  }
}

TEST(WordingChecks, StepErrorsCarryTheStepsLabelAndHint) {
  using K = screenplay::ScriptAiError::Kind;
  struct Case {
    screenplay::ScriptAiError error;
    ModelStep step;
    std::string text;
  };
  // The same error is the input and the source of the expected text, so an Llm error must read as
  // describe_llm_error puts it, with nothing of the step added.
  const auto bad_key = ai::llm::LlmError::bad_key();
  const Case cases[] = {
      {{K::TooLong, {}, std::nullopt},
       kOutlineStep,
       "DeepSeek 的场次大纲回答超过长度限制，请重新预估后再生成"},
      {{K::BadJson, {}, std::nullopt},
       kWholeEpisodeStep,
       "DeepSeek 返回的本集正文为空或格式损坏，请重新生成本集"},
      {{K::Invalid, "场次段号越界", std::nullopt},
       kScenePhaseStep,
       "场次正文校验失败（场次段号越界），请重试生成失败的场次"},
      {{K::Invalid, "x", std::nullopt}, kSceneRewriteStep, "本场正文校验失败（x），请重转本场"},
      {{K::Invalid, "y", std::nullopt},
       kArchitectureStep,
       "剧集架构校验失败（y），请缩小章节范围，或点「重新预估」后再生成"},
      {{K::Llm, {}, bad_key}, kScenePhaseStep, ai::llm::describe_llm_error(bad_key, "DeepSeek")},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_step_error(c.error, "DeepSeek", c.step), c.text);
}

TEST(WordingChecks, VisibleLengthCountsTheRenderedTextWithoutWhiteSpace) {
  script::Scene scene;
  scene.id = "scene-1";
  scene.heading = "山门";
  scene.slug = script::HeadingSlug{"日", "外"};
  scene.cast = {std::int64_t{3}, std::string("路人")};
  // The spaces are there on purpose: they must survive rendering, as the find below asserts, and
  // still not be counted.
  scene.blocks = {{script::BlockType::Action, "林照 推开 山门。", 3, std::nullopt},
                  {script::BlockType::Speech, "林照：走吧。", 3, std::nullopt}};
  const screenplay::NamesById names{{3, "林照"}};
  std::string rendered;
  screenplay::render_screenplay(rendered, screenplay::ScreenplayFormat::Txt, {scene}, 1, names,
                                false, false);
  ASSERT_NE(rendered.find("林照 推开 山门。"), std::string::npos);
  std::uint64_t visible = 0;
  // The loop has no increment of its own because decode_utf8 moves the position past the character
  // it reads.
  for (std::size_t at = 0; at < rendered.size();)
    if (!text::is_white_space(text::decode_utf8(rendered, at))) ++visible;
  EXPECT_EQ(episode_visible_length({scene}, 1, names), visible);
  // Guards the test itself: had the rendering held no white space, the equality above would prove
  // nothing about leaving it out.
  EXPECT_LT(visible, text::char_count(rendered));
}

// Counted without the text being written: every kind of line, headings with
// and without a slug or location, blank and broken lines, invalid bytes.
TEST(WordingChecks, VisibleLengthMatchesTheRenderedTextForEveryKindOfLine) {
  using B = script::BlockType;
  // Together with the cast below this gives each outcome of a lookup: 3 has a name, 4 has an empty
  // one and 9 has no entry.
  const screenplay::NamesById names{{3, "林照"}, {4, ""}};
  const auto scene = [](std::string id, std::string heading, bool slug,
                        std::vector<script::Block> blocks) {
    script::Scene s;
    s.id = std::move(id);
    s.heading = std::move(heading);
    if (slug) s.slug = script::HeadingSlug{"夜", "内/外"};
    // The last name ends in the first byte of a three-byte character with nothing after it, so the
    // cast line carries invalid UTF-8 too.
    s.cast = {std::int64_t{3}, std::int64_t{4}, std::int64_t{9}, std::string("路\xE4")};
    s.blocks = std::move(blocks);
    return s;
  };
  const auto line = [](B type, std::string text) {
    return script::Block{type, std::move(text), std::nullopt, std::nullopt};
  };
  const std::vector<std::vector<script::Scene>> cases = {
      {scene("scene-1", "山门", true,
             {line(B::Action, "林照 推开\r\n山门。"), line(B::Action, " \n "),
              line(B::Plain, "雨\n下"), line(B::Speech, "林照（VO）：走吧。"),
              line(B::Flash, "[闪回1-2]雨里。"), line(B::Flash, "[画面]山"),
              line(B::Flash, "[闪出]"), line(B::Flash, "【闪出】远"), line(B::Flash, "不是标记"),
              line(B::Transition, "黑屏切一下"), line(B::Transition, "快切"),
              line(B::Transition, "切至："), line(B::Action, "\xE4\xB8"),
              line(B::Plain, "\x80\xFF半")})},
      {scene("unheaded-1", "", false, {line(B::Action, "开场。")}),
       scene("scene-2", " \n", false, {}), scene("scene-3", "城\r门", true, {})},
      {},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string rendered;
    screenplay::render_screenplay(rendered, screenplay::ScreenplayFormat::Txt, cases[i], 12, names,
                                  false, false);
    // The rendered text is added to the message because a mismatch in a case of many lines is hard
    // to place from two totals.
    EXPECT_EQ(episode_visible_length(cases[i], 12, names),
              static_cast<std::uint64_t>(text::count_visible_chars(rendered)))
        << i << rendered;
  }
}

}  // namespace
}  // namespace wording_checks_test
}  // namespace quillstead::convert
