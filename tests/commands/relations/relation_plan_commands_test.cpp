// Planned turns of a pair through the relations page's commands, the pair
// named by the token of a relations read: saved, listed, moved to a future
// chapter and deleted, and every refusal leaving the book as it was.
#include <gtest/gtest.h>

#include <string>

#include "commands/relations/relations_page_book.h"
#include "json/value.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::kBookChanged;

class RelationPlanCommands : public testing::RelationsPageTest {
 protected:
  // Tests send it as pairKey. It comes from a read and is good only while the book stays open.
  std::string token;  // of the pair 林远 / 苏晚

  void SetUp() override {
    RelationsPageTest::SetUp();
    write(0, "林远与苏晚初见。");
    write(1, "林远与苏晚再见。");
    // The pair is listed under plannedPairs because it has a plan, so one is seeded to get a
    // token. It is the first row of the table, and the tests below rely on its id being 1.
    side("INSERT INTO relation_plans(actors, target_ordinal, label) VALUES (" +
         quoted(cards().dump()) + ", 9, '决裂')");
    auto r = read();
    ASSERT_EQ(r["plannedPairs"].size(), 1u) << r.dump();
    token = r["plannedPairs"][0]["key"].get<std::string>();
  }
  testing::Answer save(Json draft) {
    return call("relations_plan_save", {{"pairKey", token}, {"draft", draft}});
  }
  // Uses EXPECT because the helper returns a value. A refused call is reported, and its error
  // value is still returned.
  Json list() {
    auto a = call("relations_plan_list", {{"pairKey", token}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
};

TEST_F(RelationPlanCommands, TokensStayAndPlansSaveListMoveAndDelete) {
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(token.rfind("pair:", 0), 0u) << token;
  // A second read must hand out the same token, or the page would lose its pair on each refresh.
  EXPECT_EQ(read()["plannedPairs"][0]["key"], token);

  std::string long_label;
  for (int i = 0; i < 80; ++i) long_label += "情";
  // Exactly 80 characters, or 240 bytes, inside white space that doesn't count towards the limit.
  auto made =
      save({{"label", "\u3000" + long_label + " "}, {"targetOrdinal", 12}, {"affinity", "close"}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  const auto id = made.value["id"].get<std::int64_t>();
  // A trigger left out of the draft comes back as empty text.
  EXPECT_EQ(made.value, (Json{{"id", id},
                              {"targetOrdinal", 12},
                              {"label", long_label},
                              {"trigger", ""},
                              {"affinity", "close"}}));
  auto listed = list();
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  // The seeded plan for chapter 9 comes before the new one for chapter 12.
  EXPECT_EQ(listed[0]["label"], "决裂");
  EXPECT_EQ(listed[1], made.value);

  // Edit: a pending plan without affinity.
  auto edited =
      save({{"id", id}, {"label", "和解"}, {"targetOrdinal", nullptr}, {"trigger", " 雨夜 "}});
  ASSERT_TRUE(edited.ok) << edited.value.dump();
  // A missing affinity has no member in the answer, while an open chapter is an explicit null.
  EXPECT_EQ(edited.value,
            (Json{{"id", id}, {"targetOrdinal", nullptr}, {"label", "和解"}, {"trigger", "雨夜"}}));

  // Two chapters written, a third blank: the move must go past the second.
  expect_refused("relations_plan_move", {{"pairKey", token}, {"id", id}, {"targetOrdinal", 2}},
                 "请将规划关键帧拖到未来章节");
  // With two chapters written, 3 is the first ordinal a plan may move to. A move without label or
  // affinity leaves both as they were, and the trigger too.
  auto moved = call("relations_plan_move", {{"pairKey", token}, {"id", id}, {"targetOrdinal", 3}});
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  EXPECT_EQ(moved.value,
            (Json{{"id", id}, {"targetOrdinal", 3}, {"label", "和解"}, {"trigger", "雨夜"}}));
  auto relabeled = call("relations_plan_move", {{"pairKey", token},
                                                {"id", id},
                                                {"targetOrdinal", 4},
                                                {"label", " 重归于好 "},
                                                {"affinity", "friendly"}});
  // A move may also bring a new label and affinity, and the label is trimmed as in a save.
  ASSERT_TRUE(relabeled.ok) << relabeled.value.dump();
  EXPECT_EQ(relabeled.value["label"], "重归于好");
  EXPECT_EQ(relabeled.value["affinity"], "friendly");
  // A null affinity keeps the stored one.
  auto kept = call("relations_plan_move",
                   {{"pairKey", token}, {"id", id}, {"targetOrdinal", 5}, {"affinity", nullptr}});
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  // This differs from a save, where leaving the affinity out clears it.
  EXPECT_EQ(kept.value["affinity"], "friendly");

  auto gone = call("relations_plan_delete", {{"pairKey", token}, {"id", id}});
  ASSERT_TRUE(gone.ok) << gone.value.dump();
  EXPECT_TRUE(gone.value.is_null());
  // Only the plan seeded in SetUp is left.
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(RelationPlanCommands, RefusalsWriteNothing) {
  std::string eighty_one;
  for (int i = 0; i < 81; ++i) eighty_one += "情";
  std::string four_hundred_one(401, 'x');
  // Most cases have one fault in otherwise valid arguments, so the text shows which check fired.
  // The 81-character label also has ordinal 0 and must be refused for its label, which fixes the
  // order of those checks. Ordinals are tried on both sides of the range, at 0 and at 100000.
  struct Case {
    std::string cmd;
    Json args;
    std::string text;
  } cases[] = {
      {"relations_plan_save",
       {{"pairKey", token}, {"draft", {{"label", "  "}}}},
       "请填写 1 到 80 字的关系规划"},
      {"relations_plan_save",
       {{"pairKey", token}, {"draft", {{"label", eighty_one}, {"targetOrdinal", 0}}}},
       "请填写 1 到 80 字的关系规划"},
      {"relations_plan_save",
       {{"pairKey", token}, {"draft", {{"label", "和解"}, {"trigger", four_hundred_one}}}},
       "触发条件最多 400 字"},
      {"relations_plan_save",
       {{"pairKey", token}, {"draft", {{"label", "和解"}, {"targetOrdinal", 100000}}}},
       "请填写 1 到 99999 的章次，或选择待定"},
      {"relations_plan_save",
       {{"pairKey", token}, {"draft", {{"label", "和解"}, {"id", 999}}}},
       "找不到这对角色的这条规划，请刷新后重试"},
      {"relations_plan_save",
       {{"pairKey", "pair:999999"}, {"draft", {{"label", "和解"}}}},
       kBookChanged},
      {"relations_plan_move",
       {{"pairKey", token}, {"id", 1}, {"targetOrdinal", 0}},
       "请填写 1 到 99999 的章次，或选择待定"},
      {"relations_plan_move",
       {{"pairKey", token}, {"id", 1}, {"targetOrdinal", 100000}},
       "请填写 1 到 99999 的章次，或选择待定"},
      {"relations_plan_move",
       {{"pairKey", token}, {"id", 1}, {"targetOrdinal", 20}, {"label", " "}},
       "请填写 1 到 80 字的关系规划"},
      {"relations_plan_move",
       {{"pairKey", token}, {"id", 999}, {"targetOrdinal", 20}},
       "找不到这对角色的这条规划，请刷新后重试"},
      {"relations_plan_move",
       {{"pairKey", "pair:0"}, {"id", 1}, {"targetOrdinal", 20}},
       kBookChanged},
      {"relations_plan_delete",
       {{"pairKey", token}, {"id", 999}},
       "找不到这对角色的这条规划，请刷新后重试"},
  };
  for (const auto& c : cases) expect_refused(c.cmd, c.args, c.text);

  // A plan of another pair, and one of another draft, are not this pair's.
  side("INSERT INTO relation_plans(actors, target_ordinal, label) VALUES (" +
       quoted(Json::array({person("林远", lin), person("路人", std::nullopt)}).dump()) +
       ", 9, '旧识')");
  // The same two people, but the plan belongs to draft 7, so matching the actors alone isn't
  // enough.
  side("INSERT INTO relation_plans(actors, target_ordinal, label, draft_id) VALUES (" +
       quoted(cards().dump()) + ", 9, '旧识', 7)");
  // The seeded plan is 1, so the two just inserted are 2 and 3. That holds only if none of the
  // refused saves above added a row.
  for (auto other : {"2", "3"}) {
    const auto id = std::stoll(other);
    // Chapter 20 is a valid target, so the refusal can only be about whose plan it is.
    expect_refused("relations_plan_move", {{"pairKey", token}, {"id", id}, {"targetOrdinal", 20}},
                   "找不到这对角色的这条规划，请刷新后重试");
    expect_refused("relations_plan_delete", {{"pairKey", token}, {"id", id}},
                   "找不到这对角色的这条规划，请刷新后重试");
  }
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(RelationPlanCommands, ANewPlanNeedsTwoPeopleAndAReopenedBookForgetsTokens) {
  // An alias that makes 路人 name 林远 turns a stored pair into one person.
  side("INSERT INTO relation_plans(actors, target_ordinal, label) VALUES (" +
       quoted(Json::array({person("林远", lin), person("远哥", std::nullopt)}).dump()) +
       ", 9, '旧识')");
  // Read before the alias exists, while 林远 and 远哥 still count as two people and the pair gets a
  // token.
  auto r = read();
  std::string one_person;
  for (const auto& p : r["plannedPairs"])
    if (p["key"] != token) one_person = p["key"];
  // Without this check an empty pairKey would go to the save and be refused for a different
  // reason.
  ASSERT_FALSE(one_person.empty()) << r.dump();
  // From here on both names lead to lin. The token is still known, so the save gets as far as the
  // check for two different people.
  side("INSERT INTO entity_aliases(entity_id, alias) VALUES (" + std::to_string(lin) + ", '远哥')");
  expect_refused("relations_plan_save", {{"pairKey", one_person}, {"draft", {{"label", "和解"}}}},
                 "这两个称呼现在指向同一角色，请核对后再新增规划");

  // The same file with the same plans, yet the old token is refused: tokens belong to the opened
  // book and aren't stored in it.
  auto reopened = app.call("main", "open_book", {{"path", book.string()}});
  ASSERT_TRUE(reopened.ok) << reopened.value.dump();
  expect_refused("relations_plan_list", {{"pairKey", token}}, kBookChanged);
}

}  // namespace
}  // namespace quillstead::commands
