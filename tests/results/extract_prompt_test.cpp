// The prompt texts of the extraction request.
#include "results/extract_prompt.h"

#include <gtest/gtest.h>

#include "golden_extract.h"

namespace quillstead::ai::results {
namespace {

// Pins the exact prompt wording, then drives the request itself with a scripted model. The prompt
// tests compare whole strings, so a changed character in the fixed text fails them. The request
// tests queue replies, which the provider hands out in order, and compare both the answer and the
// texts that were sent. Together they cover the second try after an unreadable reply, the
// splitting of a text whose reply was cut off, and the errors that end a request.
TEST(ExtractPrompt, SystemTextIsTheFixedTextWithTheCatalogue) {
  const auto prompt = extract_prompt("x", "", {});
  EXPECT_EQ(prompt.system, golden::kExtractSystem);
  // The relation fields stay out of the type table and the hints.
  EXPECT_EQ(prompt.system.find("关系（关联"), std::string::npos);
  EXPECT_EQ(prompt.system.find("“关系”的 label"), std::string::npos);
}

TEST(ExtractPrompt, UserTextIsOnlyTheChaptersWithoutCategoriesOrContext) {
  const std::string text = "### 章节：第一章\n林照雪来了\n\n";
  EXPECT_EQ(extract_prompt(text, "", {}).user, "小说正文如下：\n\n" + text);
}

TEST(ExtractPrompt, UserTextWithCategoriesAndContext) {
  // The second label contains quotation marks, which must come out escaped in the JSON block.
  const std::vector<lore::CustomEntityType> categories{{"custom:境界", "境界"},
                                                       {"custom:Race \"x\"", "Race \"x\""}};
  const std::string context = R"({"items":[],"nearby":[{"name":"林照雪","piece":1}]})";
  EXPECT_EQ(
      extract_prompt("### 章节：一\n甲\n\n", context, categories).user,
      "本书作者登记的自建类别（JSON 数据）\n"
      R"([{"id":"custom:境界","label":"境界"},{"id":"custom:Race \"x\"","label":"Race \"x\""}])"
      "\n\n"
      "相关设定（JSON 数据）\n" +
          context +
          "\n这些设定用表里的名字和类型。只补充下面正文支持的叫法、资料和关联，"
          "资料和表里不一样时照正文写。\n"
          "nearby 中的 piece 从 1 开始，表示正文片段的次序。"
          "只在指代明确时用相关设定判断“他”或“她”。\n\n"
          "小说正文如下：\n\n### 章节：一\n甲\n\n");
}

}  // namespace
}  // namespace quillstead::ai::results

#include "llm/scripted_provider.h"

namespace quillstead::ai::results {
namespace {

constexpr std::string_view kItem = R"({"items":[{"name":"林照雪","type":"person"}]})";

// One scripted conversation. Queue the replies before calling ask; usage adds up over the calls
// that one request makes.
struct Exchange {
  testing::ScriptedProvider provider;
  BatchContext context;
  llm::TokenUsage usage;
  // Read through the callback at the time of each check, not copied when the request is built.
  bool current = true;

  ExtractAnswer ask(std::string_view text, int depth = 0) {
    const ExtractRequest request{context, {}, [this] { return current; }, provider, usage};
    return request_extraction(request, text, depth);
  }
  std::vector<std::string> sent_texts() const {
    std::vector<std::string> out;
    for (const auto& r : provider.requests()) {
      EXPECT_EQ(r.max_tokens, kExtractMaxTokens);
      EXPECT_FALSE(r.temperature.has_value());
      // The chapter text starts after the first blank line. This holds because the requests here
      // carry no categories or context, whose blocks would put an earlier blank line into the
      // prompt.
      out.push_back(r.user.substr(r.user.find("\n\n") + 2));
    }
    return out;
  }
};

// An error or NotCurrent gives an empty list, so a comparison fails with a message instead of
// throwing.
std::vector<std::string> names(const ExtractAnswer& answer) {
  std::vector<std::string> out;
  if (const auto* items = std::get_if<std::vector<lore::Found>>(&answer))
    for (const auto& f : *items) out.push_back(f.name);
  return out;
}

TEST(RequestExtraction, AsksOnceMoreForAnUnreadableReplyAndCountsBoth) {
  Exchange e;
  e.provider.queue_text("不是 JSON", false, {1, 2, 3});
  e.provider.queue_text(std::string(kItem), false, {10, 20, 30});
  EXPECT_EQ(names(e.ask("林照雪来了")), std::vector<std::string>{"林照雪"});
  // Usage of the unreadable reply counts too: 1 + 10, 2 + 20 and 3 + 30.
  EXPECT_EQ(e.usage.cache_hit, 11u);
  EXPECT_EQ(e.usage.cache_miss, 22u);
  EXPECT_EQ(e.usage.output, 33u);
  EXPECT_EQ(e.provider.requests().size(), 2u);
}

TEST(RequestExtraction, TwoUnreadableRepliesGiveTheSecondMessage) {
  Exchange e;
  e.provider.queue_text("{}");
  e.provider.queue_text(" ");
  e.provider.queue_text(std::string(kItem));
  EXPECT_EQ(std::get<llm::LlmError>(e.ask("林照雪来了")), llm::LlmError::bad_reply("回答是空的"));
  // The third queued reply is never fetched, since an unreadable answer is retried once.
  EXPECT_EQ(e.provider.requests().size(), 2u);
}

TEST(RequestExtraction, NotCurrentBeforeACallMakesNoCall) {
  Exchange e;
  e.current = false;
  EXPECT_TRUE(std::holds_alternative<NotCurrent>(e.ask("林照雪来了")));
  EXPECT_EQ(e.provider.calls.load(), 0);
  EXPECT_EQ(e.usage.output, 0u);
}

TEST(RequestExtraction, RelationFieldsNeverLeave) {
  Exchange e;
  e.provider.queue_text(
      R"({"items":[{"name":"林照雪","type":"person","fields":{"关系":[{"name":"沈孤鸿","label":"师兄"}],"势力":"青云宗"}}]})");
  const auto answer = e.ask("林照雪与沈孤鸿同属青云宗");
  const auto& items = std::get<std::vector<lore::Found>>(answer);
  ASSERT_EQ(items.size(), 1u);
  // The reply also fills 关系, but only the 势力 link comes through.
  EXPECT_EQ(items[0].links, (std::vector<lore::CandLink>{{"势力", "青云宗", ""}}));
}

TEST(RequestExtraction, CutOffRepliesSplitTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> halves;
  };
  // In UTF-8 the second text has 56 bytes. Byte 28 falls inside 与, and the cut goes in front of
  // that character, so no character is torn apart.
  const std::vector<Case> cases{
      // At the line feed before the middle; it belongs to neither half.
      {"林照雪甲\n沈孤鸿乙丙丁戊", {"林照雪甲", "沈孤鸿乙丙丁戊"}},
      // The only line feed follows a header: cut at the middle character.
      {"### 章节：一\n林照雪与沈孤鸿在青云宗相遇",
       {"### 章节：一\n林照雪", "与沈孤鸿在青云宗相遇"}},
      {"林照雪沈孤鸿", {"林照雪", "沈孤鸿"}},
  };
  for (const Case& c : cases) {
    Exchange e;
    // The flag marks the reply as cut off. The next two replies answer the halves in order, and
    // their items are joined in that order.
    e.provider.queue_text("", true);
    e.provider.queue_text(R"({"items":[{"name":"林照雪"}]})");
    e.provider.queue_text(R"({"items":[{"name":"沈孤鸿"}]})");
    EXPECT_EQ(names(e.ask(c.text)), (std::vector<std::string>{"林照雪", "沈孤鸿"})) << c.text;
    const auto sent = e.sent_texts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()), c.halves) << c.text;
  }
}

TEST(RequestExtraction, CutOffAtTheDeepestLevelOrOnOneCharacterFails) {
  // At depth 3 the text is not split further, and a single character cannot be split at all.
  for (const auto& [text, depth] : {std::pair{"林照雪沈孤鸿", 3}, {"林", 0}}) {
    Exchange e;
    e.provider.queue_text("", true);
    EXPECT_EQ(std::get<llm::LlmError>(e.ask(text, depth)),
              llm::LlmError::bad_reply("回答太长被截断"));
    EXPECT_EQ(e.provider.requests().size(), 1u);
  }
}

TEST(RequestExtraction, AFailedFirstHalfEndsTheRequest) {
  Exchange e;
  e.provider.queue_text("", true);
  e.provider.queue_failure(llm::LlmError::server(503));
  e.provider.queue_text(std::string(kItem));
  EXPECT_EQ(std::get<llm::LlmError>(e.ask("林照雪\n沈孤鸿")), llm::LlmError::server(503));
  // The whole text and the first half were sent. The second half is not asked, and a server error
  // gets no second try here.
  EXPECT_EQ(e.provider.requests().size(), 2u);
}

}  // namespace
}  // namespace quillstead::ai::results
