/*
 * Tests loading one episode with its stored outline, source range, scenes and hash. The first test
 * feeds outlines of varying validity through the adaptation row. The second loads the same episode
 * bare, then with everything a conversion stores, then with single columns changed, and compares
 * the hashes to show which columns count.
 */
#include <gtest/gtest.h>

#include "script/conversion_undo.h"
#include "support/fixture_book.h"
#include "text/hash.h"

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
  // One scene without its summary, with a negative paragraph or of the wrong type refuses the
  // whole episode. An empty text is refused as well, being no JSON, while an empty list loads.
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
    // Replacing the row gives its other columns their defaults again, so the cases differ in the
    // outline alone.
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

TEST_F(EpisodeLoad, TheRecordCarriesWhatTheConversionStored) {
  auto first = db::query_int64(conn, "SELECT id FROM live_chapters ORDER BY sort, id LIMIT 1");
  ASSERT_TRUE(first && *first);
  const std::int64_t id = **first;
  // Clears what the fixture wrote, so that the expected hash below depends on no sample text.
  testing::exec_ok(conn,
                   "UPDATE chapters SET title = '', content = '', script_lines = NULL WHERE id = " +
                       std::to_string(id));
  auto bare = load_script_episode(conn, id);
  ASSERT_TRUE(bare) << bare.error().debug();
  EXPECT_EQ(bare->status, "ready");
  EXPECT_FALSE(bare->adapted);
  EXPECT_FALSE(bare->source_range);
  EXPECT_TRUE(bare->scenes.empty());
  // Spells out the exact text that is hashed, with null for absent values. Changing its order or
  // form would change the hash of every episode.
  EXPECT_EQ(bare->hash, text::text_fingerprint(R"(["","",null,"ready",null,"",null,null])"));

  // Two line records for two lines of text: the heading opens the scene and brings the prose hash
  // "p", and the spoken line becomes its only block.
  testing::exec_ok(
      conn,
      "UPDATE chapters SET title = '第一集', content = '城门\n甲：走', "
      "script_lines = '[{\"k\":\"h\",\"sid\":\"s1\",\"src\":[0,4],\"ph\":\"p\"},\"s\"]' WHERE id "
      "= " +
          std::to_string(id) +
          ";"
          "INSERT INTO script_adaptations (chapter_id, fidelity, status, source_start_offset, "
          "source_end_offset, source_snapshot, outline_json) VALUES (" +
          std::to_string(id) +
          ", 'cinematic', 'partial', 0, 9, '原文', '[]');"
          "UPDATE script_adaptations SET detached_source = '[\"长河\",\"\"]';");
  auto full = load_script_episode(conn, id);
  ASSERT_TRUE(full) << full.error().debug();
  EXPECT_EQ(full->fidelity, Fidelity::Cinematic);
  EXPECT_EQ(full->status, "partial");
  EXPECT_TRUE(full->adapted);
  // A start of 0 is a real offset and must not be taken for a missing one.
  EXPECT_EQ(full->source_range, (std::pair<std::uint64_t, std::uint64_t>{0, 9}));
  EXPECT_EQ(full->source_snapshot, "原文");
  EXPECT_EQ(full->detached_source, (std::pair<std::string, std::string>{"长河", ""}));
  ASSERT_EQ(full->scenes.size(), 1u);
  EXPECT_EQ(full->scenes[0].source_prose_hash, "p");
  EXPECT_EQ(full->scenes[0].blocks.size(), 1u);
  EXPECT_NE(full->hash, bare->hash);
  // Fidelity and the detached source stay out of the hash; the offsets do not.
  testing::exec_ok(conn,
                   "UPDATE script_adaptations SET fidelity = 'faithful', detached_source = NULL");
  EXPECT_EQ(load_script_episode(conn, id)->hash, full->hash);
  // A negative offset does not fail the load: the range is dropped, and the hash changes with it.
  testing::exec_ok(conn, "UPDATE script_adaptations SET source_start_offset = -1");
  auto moved = load_script_episode(conn, id);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->source_range);
  EXPECT_NE(moved->hash, full->hash);
}

}  // namespace
}  // namespace episode_load_test
}  // namespace quillstead::script
