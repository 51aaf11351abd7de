// The previews: both commands through the whole application on a real book.
#include "commands/ai_continue/continue_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_table.h"
#include "continuation/continue_quote.h"
#include "json/value.h"
#include "prefs/prefs.h"
#include "support/book_commands.h"

namespace quillstead::commands::continue_preview_test {
namespace {

using ai::llm::Service;
using continuation::preview_cost;
using json::Json;

// 11 UTF-16 units, the insertOffset of the default request: the end of the chapter.
const std::string kText = "夜深了，林照还没有睡。";

// Needs neither a model nor a session, as a preview only measures and prices the prompt.
class ContinuePreviews : public quillstead::testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    side("INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (41, '一', 10, '" +
         kText + "', 1)");
  }
  static Json request(Json more = Json::object()) {
    Json r = {{"chapterId", 41}, {"insertOffset", 11}, {"baseText", kText}, {"frameId", "f-new"},
              {"title", "夜访"}, {"note", "有人来访"}, {"scope", "full"},   {"targetChars", 500}};
    r.update(more);
    return r;
  }
  // The answer as the page receives it, members in their order.
  std::string raw(const std::string& cmd, Json req, const std::string& book_path = "") {
    // An empty book_path keeps the open book's path from base(); any other value replaces it.
    Json args = base();
    args["request"] = std::move(req);
    if (!book_path.empty()) args["bookPath"] = book_path;
    // Calls the handler from the command table directly, so the exact text of the answer can be
    // checked, including the order of its members. An error becomes "failed: " followed by its
    // JSON, which is why the expected refusals contain quotation marks.
    lib::CommandContext ctx{app.shell(), cmd, "main", args};
    auto answer = app::command_table().find(cmd)(ctx);
    if (!answer) return "failed: " + answer.error().dump();
    return answer->is_text() ? std::string(answer->text().text()) : answer->value().dump();
  }
};

TEST_F(ContinuePreviews, AnswerTheSizeAndPriceOfWhatARunWouldSend) {
  // The book's content before any preview, compared again at the end.
  const std::string bytes = this->bytes();
  struct Case {
    const char* command;
    Json request;
    std::uint32_t max_tokens;
  };
  // For the first case, 625 x 1.5 + 120 = 1057.5, which is reported as 1058. Frame detail has a
  // fixed limit of 400.
  const Case cases[] = {
      // 500 characters: the high bound 625, half as much again, plus 120.
      {"ai_continue_preview", request(), 1058},
      {"ai_frame_detail_preview", request(), 400},
      {"ai_frame_detail_preview", request({{"rewrite", true}}), 400},
  };
  std::vector<std::string> detail_answers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string text = raw(c.command, c.request);
    // Parsed without exceptions, so malformed text fails the next check. The ordered type keeps
    // the members as sent, which the comparison of keys relies on.
    const auto got = json::OrderedJson::parse(text, nullptr, false);
    ASSERT_TRUE(got.is_object()) << text;
    std::vector<std::string> keys;
    for (auto it = got.begin(); it != got.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "receipt", "inputChars", "maxTokens",
                                              "fenLow", "fenHigh"}));
    EXPECT_EQ(got["status"], "ready");
    EXPECT_EQ(got["maxTokens"], c.max_tokens);
    // The price is worked out again from the size the answer itself reports, so a change in the
    // prompt's wording does not break this test.
    const auto cost =
        preview_cost(got["inputChars"].get<std::size_t>(), c.max_tokens, Service::DeepSeek);
    EXPECT_DOUBLE_EQ(got["fenLow"].get<double>(), cost.fen_low);
    EXPECT_DOUBLE_EQ(got["fenHigh"].get<double>(), cost.fen_high);
    EXPECT_TRUE(got["receipt"]["used"].is_array());
    // Kept as raw text, so the comparison below covers the whole answer and not just its numbers.
    if (std::string(c.command) == "ai_frame_detail_preview") detail_answers.push_back(text);
  }
  // Frame detail never rewrites: the same prompt either way.
  ASSERT_EQ(detail_answers.size(), 2u);
  EXPECT_EQ(detail_answers[0], detail_answers[1]);

  // The chosen provider's prices, whatever else the settings say.
  auto prefs = prefs::load_prefs(app.shell().folders().config);
  // Only the stored provider changes; the request stays the same, so the new price must come from
  // the settings.
  prefs.ai_provider = "openai";
  ASSERT_TRUE(prefs::save_prefs(app.shell().folders().config, prefs));
  const Json openai = Json::parse(raw("ai_frame_detail_preview", request()));
  EXPECT_DOUBLE_EQ(
      openai["fenHigh"].get<double>(),
      preview_cost(openai["inputChars"].get<std::size_t>(), 400, Service::OpenAi).fen_high);
  EXPECT_EQ(this->bytes(), bytes);  // nothing was written
}

// A preview gives the same messages as the start command for the same faults, so no price is shown
// for a run that could not begin.
TEST_F(ContinuePreviews, RefuseWhatTheRunWouldRefuse) {
  struct Case {
    const char* what;
    Json request;
    std::string book_path;
    std::string answer;
  };
  const Case cases[] = {
      {"another book", request(), (books / "别的.dirad").string(),
       "failed: \"当前打开的作品或稿件已经切换，这次操作已取消\""},
      {"stale text", request({{"baseText", "别的"}}), "",
       "failed: \"正文刚有改动，请再按一次续写。\""},
      {"target 0", request({{"targetChars", 0}}), "", "failed: \"框架目标总长无效。\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(raw("ai_continue_preview", c.request, c.book_path), c.answer) << c.what;
}

}  // namespace
}  // namespace quillstead::commands::continue_preview_test
