/*
 * Tests the sorted-key JSON values made from a plan's parts, the digest of the episodes before a
 * given one, and the identities read from person cards. The database tests write rows straight
 * into a fixture book and read them back through the functions under test. A digest draws on two
 * places: the last lines come from the chapter row and its line marks, and the hook from the
 * outline of the plan episode linked to that chapter.
 */
#include "screenplay/outline_records.h"

#include <gtest/gtest.h>

#include "screenplay/plan_store.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "writing/chapter_fixtures.h"

namespace quillstead::screenplay {
namespace outline_records_test {
namespace {

// Keys come out in alphabetical order, so `from` stands before `into`; surgery_json in the plan
// record tests writes the same pair the other way round. The two texts are not interchangeable
// byte for byte.
TEST(PlanValues, MembersInKeyOrder) {
  EXPECT_EQ(write_surgery({}).dump(), R"({"cutBranches":[],"merged":[]})");
  EXPECT_EQ(write_surgery({{"支线"}, {{"林照", {"阿照", "小林"}}}}).dump(),
            R"({"cutBranches":["支线"],"merged":[{"from":["阿照","小林"],"into":"林照"}]})");
  EpisodePlan plan;
  plan.from = {3, 0};
  plan.to = {4, 2};
  plan.event = "e";
  plan.scenes.push_back({"内", "山门", "夜", 0, 1, {"林照"}, "s", SceneAction::Condense});
  EXPECT_EQ(
      write_episode_beat(plan).dump(),
      R"({"act":"","beat":"","event":"e","from":{"chapter":3,"para":0},"hook":"","hookKind":"","payoff":"","payoffCore":false,)"
      R"("scenes":[{"action":"condense","characters":["林照"],"endPara":1,"intExt":"内","location":"山门","startPara":0,"summary":"s","timeOfDay":"夜"}],)"
      R"("to":{"chapter":4,"para":2}})");
}

class Digest : public testing::FixtureBook {
 protected:
  Digest() : FixtureBook("剧.dirad", "剧", true) {}
  std::int64_t draft() {
    return testing::int_of(conn, "SELECT id FROM drafts WHERE kind='script'");
  }
  // `lines` is a JSON array with one mark for each line of `content`, an object for a scene
  // heading and a string for another line. Sorting by 100 + n keeps the episodes in number order.
  std::int64_t episode(int n, const std::string& content, const std::string& lines) {
    testing::exec_ok(
        conn, "INSERT INTO chapters (title, sort, content, draft_id, script_lines) VALUES ('第" +
                  std::to_string(n) + "集', " + std::to_string(100 + n) + ", " +
                  testing::quoted(content) + ", " + std::to_string(draft()) + ", " +
                  testing::quoted(lines) + ")");
    return conn.last_insert_rowid();
  }
};

TEST_F(Digest, TheThreeEpisodesBeforeWithHooksAndLastLines) {
  // The new book's own first episode stands first and is empty.
  testing::exec_ok(conn, "DELETE FROM chapters");
  std::vector<std::int64_t> ids;
  for (int n = 1; n <= 5; ++n)
    ids.push_back(episode(n, "城门\n甲：走" + std::to_string(n), R"([{"k":"h","sid":"s1"},"s"])"));
  ids.push_back(episode(6, "城门\n一\n \n夜路\n二\n三\n",
                        R"([{"k":"h","sid":"s1"},"a","a",{"k":"h","sid":"s2"},"a","a","a"])"));
  testing::exec_ok(
      conn,
      "INSERT INTO script_plans (draft_id, logline, skeleton, people_json, surgery_json) "
      "VALUES (" +
          std::to_string(draft()) + ", '', '', '[]', '{}')");
  // The link is by chapter id: this row has seq 1 but belongs to ids[4], the fifth episode, so
  // that one alone shows a hook.
  testing::exec_ok(
      conn,
      "INSERT INTO script_plan_episodes (draft_id, seq, episode_chapter_id, source_json, "
      "outline_json) "
      "VALUES (" +
          std::to_string(draft()) + ", 1, " + std::to_string(ids[4]) + ", '{}', " +
          testing::quoted(
              R"({"from":[1,0],"to":[1,3],"event":"e","hook":"追兵到了","hookKind":"悬念","scenes":[]})") +
          ")");

  // The given episode is left out itself, so before the second there is just the first. Its
  // heading line is dropped.
  auto second = recent_episodes_digest(conn, draft(), ids[1]);
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_EQ(*second, "第1集 · 钩子：\n甲：走1");

  // With no episode given, the last three of the draft are taken, 4 to 6. Episode 6 loses both
  // headings and its blank line.
  auto tail = recent_episodes_digest(conn, draft(), std::nullopt);
  ASSERT_TRUE(tail) << tail.error().debug();
  EXPECT_EQ(*tail,
            "第4集 · 钩子：\n甲：走4\n第5集 · 钩子：追兵到了\n甲：走5\n第6集 · 钩子：\n一\n二\n三");

  EXPECT_EQ(recent_episodes_digest(conn, draft(), ids[0]).value_or("?"), "");
  testing::exec_ok(conn, "UPDATE script_plan_episodes SET outline_json = 'x'");
  auto broken = recent_episodes_digest(conn, draft(), std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "无法读取这一集的剧本数据");
}

// The hooks a run keeps are the stored ones at each digest: an edit of the
// plan between two episodes is in the next digest, as a fresh read has it.
TEST_F(Digest, KeptHooksFollowTheStoredPlan) {
  testing::exec_ok(conn, "DELETE FROM chapters");
  const std::int64_t first = episode(1, "城门\n甲：走", R"([{"k":"h","sid":"s1"},"s"])");
  testing::exec_ok(conn,
                   "INSERT INTO script_plans (draft_id, logline, skeleton, people_json, "
                   "surgery_json) VALUES (" +
                       std::to_string(draft()) + ", '', '', '[]', '{}')");
  const auto outline = [](const std::string& hook) {
    return R"({"from":[1,0],"to":[1,3],"event":"e","hook":")" + hook +
           R"(","hookKind":"悬念","scenes":[]})";
  };
  testing::exec_ok(conn,
                   "INSERT INTO script_plan_episodes (draft_id, seq, episode_chapter_id, "
                   "source_json, outline_json) VALUES (" +
                       std::to_string(draft()) + ", 1, " + std::to_string(first) + ", '{}', " +
                       testing::quoted(outline("追兵到了")) + ")");
  KeptEpisodePlans kept;
  // Reads once without and once with the kept plans, requires both to agree, and returns the text
  // of the second, or its error text so a refusal can be compared as well.
  const auto digest = [&] {
    auto fresh = recent_episodes_digest(conn, draft(), std::nullopt);
    auto through = recent_episodes_digest(conn, draft(), std::nullopt, &kept);
    EXPECT_EQ(fresh.has_value(), through.has_value());
    if (!fresh || !through) return through ? *through : through.error().text();
    EXPECT_EQ(*fresh, *through);
    return *through;
  };
  EXPECT_EQ(digest(), "第1集 · 钩子：追兵到了\n甲：走");
  EXPECT_EQ(digest(), "第1集 · 钩子：追兵到了\n甲：走");
  testing::exec_ok(conn, "UPDATE script_plan_episodes SET outline_json = " +
                             testing::quoted(outline("城门已闭")));
  EXPECT_EQ(digest(), "第1集 · 钩子：城门已闭\n甲：走");
  testing::exec_ok(conn, "UPDATE script_plan_episodes SET outline_json = " +
                             testing::quoted(outline("追兵到了")));
  EXPECT_EQ(digest(), "第1集 · 钩子：追兵到了\n甲：走");
  // A plan kept from an earlier read must not hide that the stored one no longer parses.
  testing::exec_ok(conn, "UPDATE script_plan_episodes SET outline_json = 'x'");
  EXPECT_EQ(digest(), "无法读取这一集的剧本数据");
}

TEST_F(Digest, IdentitiesOfThePeopleAsTheCardsStandAtAnEpisode) {
  testing::exec_ok(conn, "DELETE FROM chapters");
  episode(1, "城门", "[]");
  const std::int64_t second = episode(2, "城门", "[]");
  // Person 3 changes identity at the second episode, and the key with a trailing space is not
  // taken for it. Person 5 has a blank value, and the link under the same field does not stand in
  // for it. Person 9 is missing from `names`.
  testing::exec_ok(
      conn,
      "INSERT INTO entities(id,type,name) VALUES(3,'person','林照'),(5,'person','苏白'),"
      "(7,'person','阿青'),(8,'person','青儿'),(9,'person','掌柜');"
      "INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter) VALUES"
      "(3,'身份',' 弟子 ',0,NULL),(3,'身份','掌门',1," +
          std::to_string(second) +
          "),(3,'身份 ','错键',2,NULL),"
          "(5,'身份',' \t',0,NULL),(7,'身份','侍女',0,NULL),(8,'身份','刺客',0,NULL),"
          "(9,'身份','店主',0,NULL);"
          "INSERT INTO entity_links(entity_id,field,target_id,label,sort) VALUES"
          "(5,'身份',3,'师父',0)");
  // Names come from this map, not from the cards: 7 and 8 share one here, and the result keeps the
  // identity of 8, the later id.
  const std::map<std::int64_t, std::string> names{
      {3, "林照"}, {5, "苏白"}, {7, "阿青"}, {8, "阿青"}};
  const struct {
    std::uint64_t position;
    std::map<std::int64_t, std::string> names;
    std::map<std::string, std::string> identities;
  } cases[] = {
      {1, names, {{"林照", " 弟子 "}, {"阿青", "刺客"}}},
      {2, names, {{"林照", "掌门"}, {"阿青", "刺客"}}},
      {2, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    auto got = card_identities_by_name(conn, draft(), c.position, c.names);
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(*got, c.identities);
  }
}

}  // namespace
}  // namespace outline_records_test
}  // namespace quillstead::screenplay
