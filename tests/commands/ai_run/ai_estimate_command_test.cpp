// The run estimate through the whole application on a real book: the answer
// as the page receives it, the book checks and the refusals.
#include <gtest/gtest.h>

#include <mutex>

#include "session/app_state.h"
#include "support/book_commands.h"
#include "text/hash.h"

namespace quillstead::commands {
namespace {

// The two chapters differ in their analysis: 11 has none and 12 has one that matches its text. A
// settings plan therefore covers 11 alone, while a foreshadow scan reads both. The tests rely on
// that difference to tell the plan's figures from the scan's.
class AiEstimateCommand : public testing::BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    side("DELETE FROM chapters");
    side(
        "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES "
        "(11, '山门', 1, '林默走进山门。', 1), (12, '下山', 2, '苏晴下山。', 1)");
    // Fingerprint and source text repeat the content of chapter 12. If one of them differed, the
    // chapter would not count as analysed with its present text.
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
  EXPECT_EQ(a.value["chars"], 7);
  EXPECT_EQ(a.value["estimatedChars"], 7);
  // The lower bound follows from the 7 characters of chapter 11: 7 / 2500 = 0.0028 fen.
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
  // Both spellings of the part lead to the same plan, down to the last field.
  EXPECT_EQ(as_object.value, a.value);

  auto chosen = call("ai_estimate", {{"chapterIds", {12}}, {"modules", {"settings"}}});
  ASSERT_TRUE(chosen.ok) << chosen.value.dump();
  EXPECT_EQ(chosen.value["chapters"], 0);
  EXPECT_EQ(chosen.value["requiresNetwork"], false);
}

TEST_F(AiEstimateCommand, Refusals) {
  struct Case {
    nlohmann::json args;
    std::string answer;
  };
  // The last two cases show that a scan is stricter about its chapters. It needs them in the order
  // of the contents, so 12 before 11 is refused. The pair 11 and 404 gets the scan's message,
  // where without the scan it gets the one about missing chapters.
  const std::vector<Case> cases = {
      {{{"chapterIds", nlohmann::json::array()}}, "请至少选择一章"},
      {{{"chapterIds", {11, 404}}}, "选中的章节已不存在，请重新选择"},
      {{{"bookPath", (books / "别的.dirad").string()}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {{{"activeDraftId", 7}}, "当前打开的作品或稿件已经切换，这次操作已取消"},
      {{{"foreshadow", true}, {"chapterIds", {12, 11}}}, "伏笔扫描需要按目录选择连续的章节"},
      {{{"foreshadow", true}, {"chapterIds", {11, 404}}}, "伏笔扫描需要按目录选择连续的章节"},
  };
  for (const Case& c : cases) {
    auto a = call("ai_estimate", c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.value, c.answer) << c.args.dump();
  }
  // One unknown name refuses the list, although `settings` beside it is known.
  auto bad = call("ai_estimate", {{"modules", {"settings", "plot"}}});
  ASSERT_FALSE(bad.ok);
  EXPECT_NE(bad.value.get<std::string>().find("unknown variant `plot`"), std::string::npos)
      << bad.value.dump();
  for (const char* modules : {R"(["settings",3])", R"("settings")", R"([{"settings":1}])"}) {
    auto refused = call("ai_estimate", {{"modules", nlohmann::json::parse(modules)}});
    ASSERT_FALSE(refused.ok) << modules;
    EXPECT_NE(refused.value.get<std::string>().find("`modules`"), std::string::npos)
        << refused.value.dump();
  }
  auto missing = app.call("main", "ai_estimate", {{"bookPath", book.string()}});
  EXPECT_FALSE(missing.ok);
}

TEST_F(AiEstimateCommand, TheForeshadowScanIsPricedIntoThePlan) {
  const std::string before = bytes();
  const nlohmann::json settings = {{"modules", {"settings"}}};
  // The arguments are taken by value, so setting `foreshadow` here leaves the caller's `settings`
  // usable for plain estimates. EXPECT is used because ASSERT cannot appear in a lambda that
  // returns a value.
  auto estimate = [&](nlohmann::json args) {
    args["foreshadow"] = true;
    auto a = call("ai_estimate", args);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  };
  auto plain = call("ai_estimate", settings).value;
  auto a = estimate(settings);
  // A reference into `a`, so `a` must not be reassigned while `f` is in use.
  const auto& f = a["foreshadow"];
  // The whole book when no chapter is chosen, priced as the scan's own
  // estimate prices it.
  auto own = call("foreshadow_estimate", {{"chapterIds", {11, 12}}, {"previewOnly", true}}).value;
  EXPECT_EQ(f["provider"], "DeepSeek");
  // The scan reads both chapters, analysed or not: 7 + 5 = 12 characters.
  EXPECT_EQ(f["chars"], 12);
  EXPECT_EQ(f["chars"], own["chars"]);
  EXPECT_DOUBLE_EQ(f["minFen"].get<double>(), own["minFen"].get<double>());
  EXPECT_DOUBLE_EQ(f["maxFen"].get<double>(), own["maxFen"].get<double>());
  EXPECT_EQ(f["chapterIds"], nlohmann::json({11, 12}));
  EXPECT_EQ(f["firstTitle"], "山门");
  EXPECT_EQ(f["lastTitle"], "下山");
  // Bounds add up; the characters sent are the larger count, not the sum.
  EXPECT_DOUBLE_EQ(a["minFen"].get<double>(),
                   plain["minFen"].get<double>() + f["minFen"].get<double>());
  EXPECT_DOUBLE_EQ(a["maxFen"].get<double>(),
                   plain["maxFen"].get<double>() + f["maxFen"].get<double>());
  EXPECT_EQ(plain["estimatedChars"], 7);
  // The plan sends 7 characters and the scan 12. The larger count stands, 12 and not 19.
  EXPECT_EQ(a["estimatedChars"], 12);
  EXPECT_EQ(a["chapters"], plain["chapters"]);

  // The same estimate keeps its token; a preview registers none and leaves
  // it; other run options replace it.
  const std::string token = f["fingerprint"];
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(estimate(settings)["foreshadow"]["fingerprint"], token);
  auto preview = settings;
  preview["previewOnly"] = true;
  // A preview answers an empty token. The next line shows that the registered one survived it.
  EXPECT_EQ(estimate(preview)["foreshadow"]["fingerprint"], "");
  EXPECT_EQ(estimate(settings)["foreshadow"]["fingerprint"], token);
  const std::string other = estimate({{"modules", {"arcs"}}})["foreshadow"]["fingerprint"];
  EXPECT_NE(other, token);
  const std::string renewed = estimate(settings)["foreshadow"]["fingerprint"];
  // The options are those of the first estimate again, but the token is new. A replaced token does
  // not come back, so it cannot be worked out from the options alone.
  EXPECT_NE(renewed, token);
  EXPECT_NE(renewed, other);
  // The scan's own estimate has a slot of its own.
  EXPECT_TRUE(call("foreshadow_estimate", {{"chapterIds", {11, 12}}}).ok);
  EXPECT_EQ(estimate(settings)["foreshadow"]["fingerprint"], renewed);

  // A plan that needs no network needs it for the scan's text.
  auto chosen = nlohmann::json{{"chapterIds", {12}}, {"modules", {"settings"}}};
  EXPECT_EQ(call("ai_estimate", chosen).value["requiresNetwork"], false);
  // Chapter 12 has nothing left to analyse, but the scan still has to send its 5 characters.
  auto scanned = estimate(chosen);
  EXPECT_EQ(scanned["requiresNetwork"], true);
  EXPECT_EQ(scanned["foreshadow"]["chars"], 5);
  EXPECT_EQ(scanned["foreshadow"]["firstTitle"], "下山");
  EXPECT_EQ(bytes(), before);  // nothing written

  // A book being closed takes no new estimate.
  {
    auto& state = app.shell().state<session::AppState>();
    // The lock is confined to this block, so the mutex is free again before the command below
    // runs. The flag stays set afterwards, which is why this check comes last in the test.
    std::lock_guard lock(state.book_slot.mutex);
    state.book_slot.value->session.closing = true;
  }
  auto closing = call("ai_estimate", {{"foreshadow", true}});
  EXPECT_FALSE(closing.ok);
  EXPECT_EQ(closing.value, "当前打开的作品或稿件已经切换，这次操作已取消");
}

TEST_F(AiEstimateCommand, OnlyTheMainNovelDraft) {
  auto made = call("draft_create", {{"title", "第一稿"}, {"blank", true}, {"copyDirad", false}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  ASSERT_TRUE(call("draft_set_current", {{"draftId", made.value}}).ok);
  // Naming the current draft gets the call past the check for a switched draft, so the refusal is
  // about the kind of draft.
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
