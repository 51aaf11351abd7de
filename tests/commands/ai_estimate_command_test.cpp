// The run estimate through the whole application on a real book: the answer
// as the page receives it, the book checks and the refusals.
#include <gtest/gtest.h>

#include "support/book_commands.h"
#include "text/hash.h"

namespace quillstead::commands {
namespace {

// The tests share a book with two chapters: 11 has no row in ai_chapters and 12 has one, so a plan
// in mode `new` covers chapter 11 alone. side() runs SQL on the book, call() sends a command for
// it, and bytes() lets a test compare the book before and after a command.
class AiEstimateCommand : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the statements below need the tables of its book.
    BookCommandsTest::SetUp();
    side("DELETE FROM chapters");
    side(
        "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES "
        "(11, '山门', 1, '林默走进山门。', 1), (12, '下山', 2, '苏晴下山。', 1)");
    // The fingerprint is taken from the same text as the content of chapter 12, so the chapter
    // counts as analysed. The two strings must stay equal, or the plans expected below no longer
    // hold.
    side("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (12, '" +
         text::text_fingerprint("苏晴下山。") + "', '苏晴下山。')");
  }
};

TEST_F(AiEstimateCommand, AnswersThePlanInThePagesKeyOrder) {
  const std::string before = bytes();
  auto a = call("ai_estimate", {{"mode", "new"}, {"modules", {"settings"}}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  std::vector<std::string> keys;
  for (auto it = a.value.begin(); it != a.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(a.value["provider"], "DeepSeek");
  EXPECT_EQ(a.value["chapters"], 1);
  EXPECT_EQ(a.value["chunks"], 1);
  // Characters are counted, not bytes: 林默走进山门。 is 7 with its full stop, though UTF-8 needs 21
  // bytes for it.
  EXPECT_EQ(a.value["chars"], 7);
  EXPECT_EQ(a.value["estimatedChars"], 7);
  EXPECT_DOUBLE_EQ(a.value["minFen"].get<double>(), 7.0 / 2500.0);
  EXPECT_EQ(a.value["requiresNetwork"], true);
  EXPECT_EQ(a.value["arcs"], false);
  EXPECT_TRUE(a.value["foreshadow"].is_null());
  EXPECT_EQ(a.value["targetChapters"],
            nlohmann::json::parse(R"([{"id":11,"title":"山门","reason":"new"}])"));
  EXPECT_EQ(keys.size(), 18u);
  EXPECT_EQ(bytes(), before);  // nothing written

  // A part may also be written as an object whose one key is its name.
  auto as_object =
      call("ai_estimate",
           {{"mode", "new"}, {"modules", nlohmann::json::parse(R"([{"settings":null}])")}});
  ASSERT_TRUE(as_object.ok) << as_object.value.dump();
  EXPECT_EQ(as_object.value, a.value);

  auto chosen = call("ai_estimate", {{"chapterIds", {12}}, {"modules", {"settings"}}});
  // Choosing chapter 12 is accepted, but its text is already analysed, so 0 chapters remain to be
  // sent and no network is needed.
  ASSERT_TRUE(chosen.ok) << chosen.value.dump();
  EXPECT_EQ(chosen.value["chapters"], 0);
  EXPECT_EQ(chosen.value["requiresNetwork"], false);
}

TEST_F(AiEstimateCommand, Refusals) {
  struct Case {
    nlohmann::json args;
    std::string answer;
  };
  // The arguments in a case replace those that call() would send for the open book. In the second
  // case chapter 11 exists and 404 does not: one missing id refuses the whole selection.
  const std::vector<Case> cases = {
      {{{"chapterIds", nlohmann::json::array()}}, "请至少选择一章"},
      {{{"chapterIds", {11, 404}}}, "选中的章节已不存在，请重新选择"},
      {{{"bookPath", (books / "别的.dirad").string()}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {{{"activeDraftId", 7}}, "当前打开的作品或稿件已经切换，这次操作已取消"},
      {{{"foreshadow", true}}, "伏笔扫描的估算将在后续版本开放"},
  };
  for (const Case& c : cases) {
    auto a = call("ai_estimate", c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.value, c.answer) << c.args.dump();
  }
  auto bad = call("ai_estimate", {{"modules", {"settings", "plot"}}});
  ASSERT_FALSE(bad.ok);
  EXPECT_NE(bad.value.get<std::string>().find("unknown variant `plot`"), std::string::npos)
      << bad.value.dump();
  // Three shapes are refused: a number among the names, a bare string in place of a list, and an
  // object whose value is not null.
  for (const char* modules : {R"(["settings",3])", R"("settings")", R"([{"settings":1}])"}) {
    auto refused = call("ai_estimate", {{"modules", nlohmann::json::parse(modules)}});
    ASSERT_FALSE(refused.ok) << modules;
    EXPECT_NE(refused.value.get<std::string>().find("`modules`"), std::string::npos)
        << refused.value.dump();
  }
  // app.call sends the arguments as they stand, so here the draft id is absent.
  auto missing = app.call("main", "ai_estimate", {{"bookPath", book.string()}});
  EXPECT_FALSE(missing.ok);
}

TEST_F(AiEstimateCommand, OnlyTheMainNovelDraft) {
  auto made = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  ASSERT_TRUE(call("draft_set_current", {{"draftId", made.value}}).ok);
  // The new draft is current and also named in the call, so the refusal comes from the kind of
  // draft and not from a mismatch with the open one.
  auto a = call("ai_estimate", nlohmann::json::object(), made.value.get<std::int64_t>());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "剧本稿的 AI 整理将在后续版本开放");
}

TEST_F(AiEstimateCommand, NoBookOpen) {
  ASSERT_TRUE(app.call("main", "close_book", nlohmann::json::object()).ok);
  auto a = call("ai_estimate");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "还没有打开任何书");
}

}  // namespace
}  // namespace quillstead::commands
