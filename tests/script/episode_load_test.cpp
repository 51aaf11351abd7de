#include <gtest/gtest.h>

#include "script/conversion_undo.h"
#include "support/fixture_book.h"

namespace quillstead::script {
namespace episode_load_test {
namespace {

class EpisodeLoad : public testing::FixtureBook {
 protected:
  EpisodeLoad() : FixtureBook("剧.dirad", "剧", true) {}
};

TEST_F(EpisodeLoad, TheStoredOutlineIsReadSceneByScene) {
  auto episode = db::query_int64(conn, "SELECT id FROM live_chapters ORDER BY sort, id LIMIT 1");
  ASSERT_TRUE(episode && *episode);
  const std::int64_t id = **episode;
  const struct {
    const char* outline;
    bool loads;
  } cases[] = {
      {"[]", true},
      {R"([{"intExt":"内","location":"山门","timeOfDay":"夜","startPara":0,"endPara":1,"summary":"s"}])",
       true},
      {R"([{"intExt":"内","location":"山门","timeOfDay":"夜","startPara":0,"endPara":1}])", false},
      {R"([{"intExt":"内","location":"山门","timeOfDay":"夜","startPara":-1,"endPara":1,"summary":"s"}])",
       false},
      {"[1]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto st = conn.prepare(
        "INSERT OR REPLACE INTO script_adaptations (chapter_id, outline_json) VALUES (?1, ?2)");
    ASSERT_TRUE(st);
    st->bind(1, id);
    st->bind(2, std::string_view(c.outline));
    ASSERT_TRUE(st->step());
    auto loaded = load_script_episode(conn, id);
    EXPECT_EQ(loaded.has_value(), c.loads) << c.outline;
    if (!loaded) {
      EXPECT_EQ(loaded.error().text(), "无法读取这一集的剧本数据") << c.outline;
    }
  }
}

}  // namespace
}  // namespace episode_load_test
}  // namespace quillstead::script
