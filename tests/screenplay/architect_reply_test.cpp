/*
 * Checks how the model's replies become a plan or a chapter summary, and how people's biographies
 * are then fitted to a layout. Parsing tells two failures apart: text that is not one JSON value,
 * and JSON whose content can't be used, which carries a message for the user. The outcome helper
 * folds both into a string so that replies can be tested as tables. The later tests build plans,
 * layouts and cards by hand and need no reply.
 */
#include "screenplay/architect_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillstead::screenplay {
namespace architect_reply_test {
namespace {

using script::ReplyError;

const std::vector<script::ChapterInfo> kChapters = {{3, "一", "h", 6, 0}};

// The single episode and its single scene run over paragraphs 0 to 5, exactly the six that
// kChapters offers. Changing one of the two constants means changing the other.
constexpr std::string_view kEpisodes =
    R"([{"from":{"chapter":3,"para":0},"to":{"chapter":3,"para":5},"event":"拜师","hook":"失踪","hookKind":"悬念","scenes":[{"startPara":0,"endPara":5,"intExt":"外","location":"山门","timeOfDay":"晨","summary":"入门"}]}])";

// The extra text goes in front of the episodes as raw JSON, so it has to bring its own trailing
// comma; an empty one leaves the minimal reply.
std::string reply(std::string_view extra) {
  return R"({"logline":"少年拜师","skeleton":"处境→能力",)" + std::string(extra) +
         R"("episodes":)" + std::string(kEpisodes) + "}";
}

// "ok", "BadJson" or "Invalid: message".
template <class T>
std::string outcome(const std::expected<T, ReplyError>& read) {
  if (read) return "ok";
  if (read.error().kind == ReplyError::Kind::BadJson) return "BadJson";
  return "Invalid: " + read.error().message;
}

TEST(ArchitectReply, PlanReplies) {
  const std::string field_error = "Invalid: 返回字段缺失或类型不符";
  struct Case {
    std::string text;
    std::string expected;
  };
  // White space around the JSON is accepted, while a code fence or a word after it is not. A
  // repeated logline or a null complete is a field error, but a wrong type or an unknown key
  // inside a person passes, as long as the person is an object.
  const Case cases[] = {
      {reply(""), "ok"},
      {" \r\n\t" + reply("") + "\n ", "ok"},
      {"```json\n" + reply("") + "\n```", "BadJson"},
      {reply("") + "\n```", "BadJson"},
      {reply("") + " 好", "BadJson"},
      {"", "BadJson"},
      {reply(R"("complete":null,)"), field_error},
      {reply(R"("people":[1],)"), field_error},
      {reply(R"("logline":"又一次",)"), field_error},
      {R"({"logline":"x","skeleton":"y"})", field_error},
      {reply(R"("people":[{"name":"林照","identity":5,"extraKey":[1]}],)"), "ok"},
      {R"({"logline":" ","skeleton":"y","episodes":[]})", "Invalid: 请补全简介、主线骨架和分集"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(parse_plan_reply(c.text, kChapters, Grouping::Story)), c.expected) << c.text;
  // An otherwise good reply is refused when no chapters were chosen, with a message about the
  // choice and not about the reply.
  EXPECT_EQ(outcome(parse_plan_reply(reply(""), {}, Grouping::Story)), "Invalid: 请选择小说章节");
}

TEST(ArchitectReply, MinimalReplyIsAWholePlanWithNamesOnly) {
  auto plan = parse_plan_reply(reply(""), kChapters, Grouping::Merge);
  ASSERT_TRUE(plan);
  // Fields the reply leaves out take their default values instead of making it fail.
  EXPECT_EQ(plan->biography_layout, lore::BiographyLayout{});
  EXPECT_TRUE(plan->people.empty());
  EXPECT_EQ(plan->surgery, Surgery{});
  EXPECT_TRUE(plan->ordinals.empty());
  EXPECT_FALSE(plan->complete);
  ASSERT_EQ(plan->episodes.size(), 1u);

  auto named = parse_plan_reply(
      reply(R"("people":[{"name":"林照","identity":"弟子","fear":"黑"},{"name":"陆衡"}],)"),
      kChapters, Grouping::Story);
  ASSERT_TRUE(named);
  ASSERT_EQ(named->people.size(), 2u);
  EXPECT_EQ(named->people[0].name, "林照");
  // The identity and fear given in the reply are dropped: a person from a reply brings a name and
  // an empty biography.
  EXPECT_EQ(named->people[0].biography, lore::Biography{});
  EXPECT_EQ(named->people[1].name, "陆衡");
}

TEST(ArchitectReply, SummaryReplies) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The ideographic space counts as blank, so a summary made of it is missing. A number, an array
  // at the top or another key ends in the same message, while text after the JSON is a parse
  // failure.
  const Case cases[] = {
      {R"({"summary":"林照入门"})", "ok"},
      {R"( {"summary":"  林照入门"} )", "ok"},
      {R"({"summary":" \n\u3000"})", "Invalid: 缺少章节提要"},
      {R"({"summary":5})", "Invalid: 缺少章节提要"},
      {R"(["林照入门"])", "Invalid: 缺少章节提要"},
      {R"({"other":"x"})", "Invalid: 缺少章节提要"},
      {R"({"summary":"x"} 好)", "BadJson"},
      {"", "BadJson"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(read_summary_reply(c.text)), c.expected) << c.text;
  // Blanks are looked at to judge whether a summary is empty, but they are not trimmed from the
  // one returned.
  EXPECT_EQ(read_summary_reply(R"({"summary":"  林照入门\n"})").value_or(""), "  林照入门\n");
}

TEST(ArchitectReply, KeyRecheck) {
  // The message asking for the key to be checked changes both its kind, from Ai to Script, and its
  // wording.
  const AppError error = key_recheck_error(AppError::ai("请重新打开 AI 整理并验证 API Key"));
  EXPECT_EQ(error.kind(), AppError::Kind::Script);
  EXPECT_EQ(error.text(), "请重新验证 API Key");
}

TEST(ArchitectReply, LayoutFilter) {
  lore::Biography biography;
  biography.texts[0] = "林照";  // fullName
  biography.texts[1] = "弟子";  // identity, hidden
  biography.texts[8] = "怕黑";  // fear
  biography.extra = {{"c1", "会剑"}, {"c2", "藏起"}, {"gone", "旧项"}};
  lore::BiographyLayout layout;
  // One list hides built-in texts by their key and custom items by their id.
  layout.hidden = {"identity", "c2"};
  layout.custom = {{"c1", lore::BiographySection::Action, "剑术"},
                   {"c2", lore::BiographySection::Change, "秘密"}};

  auto filtered = filter_biography_by_layout(biography, layout);
  lore::Biography expected = biography;
  expected.texts[1].clear();
  // The entry c2 goes because it is hidden although the layout defines it, and gone goes because
  // no custom item has that id.
  expected.extra = {{"c1", "会剑"}};
  EXPECT_EQ(filtered, expected);
  // Without custom items every extra entry goes.
  EXPECT_TRUE(filter_biography_by_layout(biography, {}).extra.empty());
  // An empty layout hides nothing, so the built-in texts stay as they were.
  EXPECT_EQ(filter_biography_by_layout(biography, {}).texts, biography.texts);
}

TEST(ArchitectReply, CardBiographies) {
  lore::BiographyLayout layout;
  layout.hidden = {"fear"};
  layout.custom = {{"c1", lore::BiographySection::Action, "剑术"}};
  Plan plan;
  plan.biography_layout = layout;
  // The space before 陈七 is deliberate: the card's name has none, so the two must not match.
  plan.people = {{"林照", {}}, {"陆衡", {}}, {" 陈七", {}}, {"王五", {}}};
  plan.people[0].biography.texts[1] = "旧身份";  // identity
  plan.people[0].biography.texts[2] = "旧性格";  // personality
  plan.people[1].biography.texts[1] = "师父";

  lore::Biography card;
  card.texts[1] = "外门弟子";
  // A blank text on a card must not wipe what the plan has, so the old personality survives while
  // the identity is replaced.
  card.texts[2] = " ";
  card.texts[8] = "怕黑";  // fear, hidden
  card.extra = {{"c1", "会剑"}, {"gone", "旧项"}};
  // Two cards are called 陆衡, so there is no telling which one is meant and the plan's person keeps
  // what it had.
  const std::vector<lore::PersonBiography> cards = {
      {"林照", card}, {"陆衡", card}, {"陆衡", card}, {"陈七", card}};
  merge_card_biographies(plan, cards);

  // What the one matching card leaves behind: its own texts, the plan's personality where the card
  // was blank, no fear because the layout hides it, and just the extra entry that the layout
  // defines.
  lore::Biography expected = card;
  expected.texts[2] = "旧性格";
  expected.texts[8].clear();
  expected.extra = {{"c1", "会剑"}};
  EXPECT_EQ(plan.people[0].biography, expected);
  EXPECT_EQ(plan.people[1].biography.texts[1], "师父");    // two cards share the name
  EXPECT_EQ(plan.people[2].biography, lore::Biography{});  // names match byte for byte
  // No card has this name, so the biography stays empty.
  EXPECT_EQ(plan.people[3].biography, lore::Biography{});
  EXPECT_EQ(plan.people[0].name, "林照");
}

}  // namespace
}  // namespace architect_reply_test
}  // namespace quillstead::screenplay
