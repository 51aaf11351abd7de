/*
 * Checks how lead names are read from the entity cards, how names are ranked over a chapter's
 * scenes and how one scene's cast is sorted by those ranks. The first part runs against a fixture
 * book, the other two on plain values. The sorting test takes its ranks from the ranking function,
 * so the two are also tested together.
 */
#include "script/cast_order.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"

namespace quillstead::script {
namespace cast_order_test {
namespace {

using Names = std::set<std::string, std::less<>>;
using Scenes = std::vector<std::vector<std::string>>;

class Protagonists : public testing::FixtureBook {
 protected:
  std::int64_t chapter() {
    testing::exec_ok(conn,
                     "INSERT INTO chapters (draft_id, title, content, sort) "
                     "VALUES (1, '一', '', 1)");
    return conn.last_insert_rowid();
  }
  // The rows are pasted into the SQL as finished value tuples, so each must repeat the card's id
  // and keep the column order of the insert.
  void card(std::int64_t id, const std::string& name, const std::string& rows,
            const std::string& type = "person") {
    testing::exec_ok(conn, "INSERT INTO entities (id, type, name) VALUES (" + std::to_string(id) +
                               ",'" + type + "','" + name + "')");
    testing::exec_ok(conn,
                     "INSERT INTO entity_fields (entity_id, key, value, sort, from_chapter) "
                     "VALUES " +
                         rows);
  }
};

// Only cards 1 and 2 qualify, the second despite the spaces around its value. Card 3's lead row is
// bound to a chapter, card 4's value merely contains the word, card 5 is a place and card 6 has
// its lead row second.
TEST_F(Protagonists, TheFirstRoleRowOfEachPersonDecides) {
  const auto ch = std::to_string(chapter());
  card(1, "男一", "(1,'角色定位','男主',0,NULL)");
  card(2, "女一", "(2,'角色定位',' 女主 ',0,NULL)");
  card(3, "配角甲",
       "(3,'角色定位','主角'," + std::string("0,") + ch + "),(3,'角色定位','配角',1,NULL)");
  card(4, "半主", "(4,'角色定位','主角之一',0,NULL)");
  card(5, "地名", "(5,'角色定位','主角',0,NULL)", "place");
  card(6, "后排", "(6,'角色定位','配角',0,NULL),(6,'角色定位','主角',1,NULL)");
  testing::exec_ok(conn,
                   "INSERT INTO entities (id, type, name, deleted_at) VALUES "
                   "(7,'person','已删','2024-01-01T00:00:00Z')");
  // The role itself would qualify, so only the deletion mark keeps this person out.
  testing::exec_ok(conn,
                   "INSERT INTO entity_fields (entity_id, key, value, sort) VALUES "
                   "(7,'角色定位','主角',0)");
  auto names = load_protagonist_names(conn);
  ASSERT_TRUE(names) << names.error().debug();
  EXPECT_EQ(*names, (Names{"女一", "男一"}));
}

// The lead gets 0 and every other name its place of first appearance plus one. In the fourth case
// 乙 leads with two scenes, 甲 is at place 0 and gets 1, and 丙 at place 2 gets 3; the empty name
// takes no place.
TEST(RankCastNames, LeadFirstThenFirstAppearance) {
  const struct {
    const char* what;
    Scenes scenes;
    Names protagonists;
    std::map<std::string, std::size_t, std::less<>> ranks;
  } cases[] = {
      {"a protagonist in fewer scenes still leads",
       {{"甲", "乙"}, {"甲"}, {"甲", "乙"}},
       {"乙"},
       {{"甲", 1}, {"乙", 0}}},
      {"of two protagonists the one in more scenes",
       {{"男主", "女主"}, {"女主"}},
       {"男主", "女主"},
       {{"男主", 1}, {"女主", 0}}},
      {"equal counts: the one named first",
       {{"女主"}, {"男主"}},
       {"男主", "女主"},
       {{"女主", 0}, {"男主", 2}}},
      {"no protagonists: the most scenes, a repeat counting once",
       {{"甲", "甲", "甲", "乙"}, {"乙"}, {"", "丙"}},
       {},
       {{"甲", 1}, {"乙", 0}, {"丙", 3}}},
      {"no names at all", {{}, {""}}, {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rank_cast_names(c.scenes, c.protagonists), c.ranks) << c.what;
}

TEST(SortSceneCast, ByRankStablyWithTheUnknownLast) {
  const std::unordered_map<std::int64_t, std::string> people = {{12, "张三"}, {13, "李四"}};
  // Gives 张三 0, 李四 2 and 王五 3.
  const auto ranks = rank_cast_names({{"张三", "李四", "王五"}, {"张三"}}, {});
  // Id 12 is ranked through its name 张三, while 99 has no name and counts as unknown. The three
  // unknown entries must keep their order among themselves.
  std::vector<CastRef> cast = {std::string("无名甲"), std::string("李四"), std::int64_t{99},
                               std::int64_t{12},      std::string("王五"), std::string("无名乙")};
  sort_scene_cast(cast, people, ranks);
  EXPECT_EQ(cast,
            (std::vector<CastRef>{std::int64_t{12}, std::string("李四"), std::string("王五"),
                                  std::string("无名甲"), std::int64_t{99}, std::string("无名乙")}));
}

}  // namespace
}  // namespace cast_order_test
}  // namespace quillstead::script
