#include "lore_sync/episode_sync.h"

#include <gtest/gtest.h>

#include "convert/script_chapter.h"
#include "lore_sync/dirad_copy.h"
#include "support/conversion_books.h"

namespace quillstead::lore_sync {
namespace episode_sync_test {
namespace {

using testing::int_of;
using testing::text_of;

class EpisodeSync : public testing::ConversionBooks {
 protected:
  std::int64_t person(db::Connection& conn, const std::string& name) {
    testing::exec_ok(conn, "INSERT INTO entities(type,name) VALUES('person','" + name + "')");
    return conn.last_insert_rowid();
  }
  std::int64_t episode_from(std::int64_t novel_chapter) {
    auto id =
        convert::create_script_chapters(job_of(novel_chapter, "第一章", "文"), draft, draft_id);
    EXPECT_TRUE(id) << (id ? "" : id.error().debug());
    return id.value_or(0);
  }
};

TEST_F(EpisodeSync, EveryPersonFindsOrGetsExactlyOneCard) {
  const std::int64_t lin = person(draft, "林舟");
  const std::int64_t wang = person(draft, "王甲");
  testing::exec_ok(draft, "INSERT INTO entity_aliases VALUES(" + std::to_string(wang) +
                              ",'阿甲');INSERT INTO entity_aliases VALUES(" + std::to_string(wang) +
                              ",'师兄');");
  testing::exec_ok(draft, "INSERT INTO entity_aliases VALUES(" + std::to_string(lin) + ",'师兄')");
  lore::Biography bio;
  lore::biography_field_mut(bio, "identity") = "剑客";
  ASSERT_TRUE(ensure_person_cards(
      draft, {{" 林舟 ", bio}, {"阿甲", {}}, {"师兄", {}}, {"白衣人", bio}, {"  ", {}}}, nullptr));
  // The spaced name and the single alias find their cards; the shared alias
  // makes nobody; only 白衣人 is new.
  EXPECT_EQ(int_of(draft, "SELECT count(*) FROM entities"), 3);
  EXPECT_EQ(
      text_of(draft, "SELECT name||'|'||source FROM entities WHERE id>" + std::to_string(wang)),
      "白衣人|ai");
  // Without a layout no biography is touched; with one, gaps are filled.
  EXPECT_EQ(int_of(draft, "SELECT count(*) FROM entities WHERE biography_json IS NOT NULL"), 0);
  const lore::BiographyLayout layout;
  ASSERT_TRUE(ensure_person_cards(draft, {{"林舟", bio}}, &layout));
  auto stored = lore::load_biography(draft, lin);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(lore::biography_field(**stored, "identity"), "剑客");
  EXPECT_EQ(int_of(draft, "SELECT count(*) FROM entities"), 3);
}

TEST_F(EpisodeSync, ATrashedFieldGoesToTheFirstEpisodeInReadingOrder) {
  const std::int64_t novel_card = person(novel, "林舟");
  const std::int64_t later = episode_from(first_novel_chapter);
  const std::int64_t earlier = episode_from(first_novel_chapter);
  // The episode made second reads first.
  testing::exec_ok(draft, "UPDATE chapters SET sort=-1 WHERE id=" + std::to_string(earlier));
  const std::int64_t copy = person(draft, "林舟");
  OriginMap origins;
  origins.by_key = {{novel_card, copy}};
  lore::Record record;
  record.value = "客栈";
  record.from = first_novel_chapter;
  lore::TrashedField trashed{5, novel_card, "住处", {record}, {}};
  ASSERT_TRUE(copy_trashed_fields(draft, draft_id, {&trashed, 1}, origins));
  auto records = lore::parse_trash_records(
      text_of(draft, "SELECT records FROM card_field_trash WHERE origin_id=5"));
  ASSERT_TRUE(records && records->size() == 1);
  EXPECT_EQ((*records)[0].from, earlier);
  EXPECT_EQ((*records)[0].source_from, first_novel_chapter);
  EXPECT_NE(earlier, later);
}

TEST_F(EpisodeSync, TheLaterPlanOfOneKeyWinsAndUnplacedTargetsDrop) {
  const std::int64_t lin = person(novel, "林舟");
  const std::int64_t su = person(novel, "苏晚");
  const std::int64_t episode = episode_from(first_novel_chapter);
  EpisodeSyncInput input;
  auto lore = load_lore_snapshot(novel, 0);
  ASSERT_TRUE(lore) << lore.error().debug();
  input.lore = *lore;
  input.lore.cards.erase(su);  // 苏晚 gets no copy
  input.at_episode = input.lore;
  auto plan = [&](const std::string& value, std::optional<std::int64_t> target) {
    lore::Plan p;
    p.id = 1;
    p.entity_id = lin;
    p.key = "心境";
    p.value = value;
    p.target_id = target;
    p.ordinal = 3;
    p.weave_ref = "w";
    return p;
  };
  input.plans = {plan("忧", std::nullopt), plan("喜", std::nullopt), plan("恨", su)};
  ASSERT_TRUE(sync_cards_after_conversion(input, draft, draft_id, episode));
  EXPECT_EQ(text_of(draft,
                    "SELECT json_group_array(json_array(value,chapter_id,ordinal,"
                    "weave_ref,target_id)) FROM setting_plans"),
            "[[\"喜\"," + std::to_string(episode) + ",null,null,null]]");
}

}  // namespace
}  // namespace episode_sync_test
}  // namespace quillstead::lore_sync
