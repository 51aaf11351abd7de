// A screenplay draft's episodes and their usable scenes, on a real
// screenplay book file.
#include "script_weave/episode_scenes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_book.h"

namespace quillstead::ai::script_weave {
namespace {

using quillstead::testing::exec_ok;

class EpisodeScenesTest : public quillstead::testing::FixtureBook {
 protected:
  EpisodeScenesTest() : FixtureBook("剧.dirad", "剧", true) {}
  std::int64_t draft = 0;
  std::int64_t volume = 0;
  void SetUp() override {
    draft = **db::query_value<std::int64_t>(conn, "SELECT id FROM drafts WHERE kind='script'");
    volume = **db::query_value<std::int64_t>(
        conn, "SELECT id FROM volumes WHERE draft_id=?1 ORDER BY sort,id LIMIT 1", draft);
    exec_ok(conn, "DELETE FROM chapters");
  }
  // The volume and the lines go into the statement as bare SQL, so "NULL" works for either and
  // JSON must bring its own quotes. The content is quoted here and must hold no apostrophe.
  std::int64_t episode(const std::string& volume_sql, int sort, const std::string& content,
                       const std::string& lines) {
    exec_ok(conn,
            "INSERT INTO chapters (volume_id, draft_id, title, sort, content, script_lines) "
            "VALUES (" +
                volume_sql + "," + std::to_string(draft) + ",'集'," + std::to_string(sort) + ",'" +
                content + "'," + lines + ")");
    return conn.last_insert_rowid();
  }
};

TEST_F(EpisodeScenesTest, ScenesAreNumberedLabelledAndCast) {
  exec_ok(conn, "INSERT INTO entities (id, type, name) VALUES (7,'person','李四')");
  const std::string v = std::to_string(volume);
  // Outside any volume: listed after the volume's episodes though sorted first.
  const auto loose = episode("NULL", 0, "", "NULL");
  // The heading s2 falls on the line of blanks and takes no number, so 城门 is 1-2 and not 1-3. In
  // the cast, 7 is looked up as 李四, 路人 is kept as written and 99 matches no entity.
  const auto first = episode(
      v, 1, "开场白\n客栈\n打斗\n   \n城门",
      R"sql('["a",{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外","cs":[7,"路人",99]},"d",{"k":"h","sid":"s2"},{"k":"h","sid":"s3"}]')sql");
  // With "hf" set but no time or place kind, the label falls back to 日/内, and that alone makes a
  // scene of a heading without text.
  const auto second = episode(v, 2, "", R"sql('[{"k":"h","sid":"x","hf":1}]')sql");
  // Lines that are not JSON leave the episode in the list with no scenes instead of failing the
  // load.
  const auto bad_lines = episode(v, 3, "旁白", "'not json'");

  auto list = load_episode_scenes(conn, draft);
  ASSERT_TRUE(list) << list.error().debug();
  ASSERT_EQ(list->size(), 4u);
  const std::vector<EpisodeScene> first_scenes = {
      {"s1", "1-1 夜/外 客栈", "客栈", {"李四", "路人"}},  // a deleted card drops out
      {"s3", "1-2 城门", "城门", {}}};                     // the blank heading is not a scene
  EXPECT_EQ((*list)[0], (EpisodeScenes{first, 1, first_scenes}));
  EXPECT_EQ((*list)[1], (EpisodeScenes{second, 2, {{"x", "2-1 日/内", "", {}}}}));
  EXPECT_EQ((*list)[2], (EpisodeScenes{bad_lines, 3, {}}));
  EXPECT_EQ((*list)[3], (EpisodeScenes{loose, 4, {}}));

  // An episode whose stored outline does not read fails the list.
  exec_ok(conn, "INSERT INTO script_adaptations (chapter_id, outline_json) VALUES (" +
                    std::to_string(second) + ",'')");
  // The empty string stored as the outline is not JSON, and that one episode is enough to lose the
  // whole list.
  list = load_episode_scenes(conn, draft);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text(), "无法读取这一集的剧本数据");
}

TEST(ScenePlaceLabel, SlugAndLocation) {
  const HeadingSlug day{"日", "内/外"};
  EXPECT_EQ(scene_place_label("城门", day), "日/内/外 城门");
  EXPECT_EQ(scene_place_label("", day), "日/内/外");
  // Without a slug the location comes back untouched, its leading space included.
  EXPECT_EQ(scene_place_label(" 城门", std::nullopt), " 城门");
}

}  // namespace
}  // namespace quillstead::ai::script_weave
