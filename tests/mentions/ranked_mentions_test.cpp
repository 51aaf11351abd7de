// The cards a text names, ranked by how often, on a real book file.
#include <gtest/gtest.h>

#include "mentions/mentions.h"
#include "support/fixture_book.h"

namespace quillstead::mentions::ranked_mentions_test {
namespace {

using quillstead::testing::exec_ok;

class RankedMentions : public quillstead::testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn,
            "INSERT INTO entities (id, type, name) VALUES (1, 'person', '林照'), "
            "(2, 'place', '长江'), (3, 'person', '苏迟'), (4, 'item', '铜镜');"
            "INSERT INTO entity_aliases (entity_id, alias) VALUES (1, '阿照');");
  }
};

TEST_F(RankedMentions, MostNamedFirstThenSmallerId) {
  const struct {
    const char* name;
    const char* text;
    // Card ids in the expected order, not counts.
    std::vector<std::int64_t> want;
  } cases[] = {
      {"empty text", "", {}},
      {"no card named", "风吹过空荡的院子。", {}},
      {"three before two", "苏迟看着长江。苏迟说，长江很宽。苏迟走了。", {3, 2}},
      {"equal counts by id", "铜镜照着苏迟和林照。", {1, 3, 4}},
      {"name and alias count for one card", "阿照、林照与阿照，苏迟和苏迟。", {1, 3}},
  };
  for (const auto& c : cases) {
    auto ranked = rank_mentioned_entities(conn, c.text);
    ASSERT_TRUE(ranked) << c.name;
    EXPECT_EQ(*ranked, c.want) << c.name;
  }
}

TEST_F(RankedMentions, FollowsTheLiveCards) {
  ASSERT_EQ(rank_mentioned_entities(conn, "苏迟与林照")->size(), 2u);
  // The same text is ranked again after the deletion, so an answer that still used the earlier
  // cards would show card 3.
  exec_ok(conn, "UPDATE entities SET deleted_at = '2026-01-01' WHERE id = 3");
  EXPECT_EQ(*rank_mentioned_entities(conn, "苏迟与林照"), (std::vector<std::int64_t>{1}));
}

}  // namespace
}  // namespace quillstead::mentions::ranked_mentions_test
