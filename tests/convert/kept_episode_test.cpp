// The episode kept for the screenplay page: shared while nothing it reads
// changed, and its answer the one read afresh after each kind of change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert/episode_answer.h"
#include "convert/script_chapter.h"
#include "script/scene_blocks.h"
#include "support/conversion_books.h"

namespace quillstead::convert {
namespace kept_episode_test {
namespace {

class KeptEpisode : public testing::ConversionBooks {
 protected:
  std::string answer(db::Connection& conn, std::int64_t episode) {
    auto view = load_episode_for_conversion(novel_path.string(), nullptr, conn, episode);
    EXPECT_TRUE(view) << (view ? "" : view.error().debug());
    if (!view) return {};
    auto text = serialize_script_episode(std::move(*view));
    EXPECT_TRUE(text);
    return text ? *text : std::string();
  }
  // Read inside a write transaction, where nothing is kept nor shared.
  std::string fresh(std::int64_t episode) {
    testing::exec_ok(draft, "BEGIN IMMEDIATE");
    auto text = answer(draft, episode);
    testing::exec_ok(draft, "ROLLBACK");
    return text;
  }
  std::int64_t episode() {
    auto id = create_script_chapters(job_of(first_novel_chapter, "第一章", std::string(300, 'x')),
                                     draft, draft_id);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
};

TEST_F(KeptEpisode, SharedWhileNothingChanged) {
  const auto id = episode();
  auto a = kept_written_episode(draft, id);
  auto b = kept_written_episode(draft, id);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  testing::exec_ok(draft, "BEGIN IMMEDIATE");
  auto writing = kept_written_episode(draft, id);
  testing::exec_ok(draft, "ROLLBACK");
  ASSERT_TRUE(writing);
  EXPECT_NE(*writing, *a);
}

TEST_F(KeptEpisode, EachChangeItReadsShowsThroughThisConnectionAndAnother) {
  const auto id = episode();
  const std::string where = " WHERE id=" + std::to_string(id);
  const std::string adaptation = " WHERE chapter_id=" + std::to_string(id);
  // Each pass changes every one of them again.
  const auto cases = [&](int pass) {
    const std::string n = std::to_string(pass);
    return std::vector<std::string>{
        "UPDATE chapters SET content=content||'\n林照推门进来。'" + where,
        "UPDATE chapters SET title='第九集 名" + n + "'" + where,
        std::string("UPDATE script_adaptations SET fidelity='") +
            (pass ? "faithful" : "cinematic") + "'" + adaptation,
        "UPDATE script_adaptations SET source_start_offset=" + n + "+3, source_end_offset=30" +
            adaptation,
        pass ? "INSERT INTO script_sources(chapter_id, source_draft_id, source_chapter_id) "
               "VALUES(" +
                   std::to_string(id) + ", 1, " + std::to_string(first_novel_chapter) + ")"
             : "DELETE FROM script_sources" + adaptation,
    };
  };
  auto other = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  for (const bool elsewhere : {false, true})
    for (const auto& sql : cases(elsewhere ? 1 : 0)) {
      SCOPED_TRACE(sql + (elsewhere ? " (another connection)" : ""));
      const auto before = answer(draft, id);
      testing::exec_ok(elsewhere ? *other : draft, sql);
      const auto now = answer(draft, id);
      EXPECT_NE(now, before) << "the change shows";
      EXPECT_EQ(now, fresh(id));
    }
}

script::Scene scene_of(int n) {
  script::Scene scene;
  scene.id = "scene-" + std::to_string(n);
  scene.heading = "山门外 " + std::to_string(n);
  scene.slug = script::HeadingSlug{"夜", "外"};
  scene.cast = {std::int64_t{n}, std::string("林照")};
  for (int b = 0; b < 3; ++b)
    scene.blocks.push_back({b == 1 ? script::BlockType::Speech : script::BlockType::Action,
                            "林照推门，看向远处。\"" + std::to_string(n * 10 + b) + "\"",
                            std::nullopt, std::nullopt});
  return scene;
}

// Each change of one scene (or of the scenes around it) reads as afresh:
// a scene written as it was before must be the very same scene.
TEST_F(KeptEpisode, EachSceneChangeReadsAsAfresh) {
  const auto id = episode();
  std::vector<script::Scene> scenes;
  for (int n = 1; n <= 4; ++n) scenes.push_back(scene_of(n));
  using Change = std::function<void(std::vector<script::Scene>&)>;
  const std::vector<std::pair<std::string, Change>> changes = {
      {"a block's text", [](auto& s) { s[1].blocks[0].text += "风吹过。"; }},
      {"a block's type", [](auto& s) { s[1].blocks[2].type = script::BlockType::Flash; }},
      {"a block's card", [](auto& s) { s[2].blocks[1].entity_id = 7; }},
      {"a block's source",
       [](auto& s) {
         s[2].blocks[1].source = script::SourceRange{3, 9};
       }},
      {"a heading", [](auto& s) { s[0].heading = "山门内"; }},
      {"a slug",
       [](auto& s) {
         s[0].slug = script::HeadingSlug{"日", "内"};
       }},
      {"a cast", [](auto& s) { s[3].cast.push_back(std::int64_t{9}); }},
      {"a prose hash", [](auto& s) { s[3].source_prose_hash = "abc"; }},
      {"an edit mark", [](auto& s) { s[3].manual_edited = true; }},
      {"a scene's id", [](auto& s) { s[1].id = "scene-9"; }},
      {"an id another scene has", [](auto& s) { s[2].id = s[0].id; }},
      {"a new block", [](auto& s) { s[1].blocks.push_back(s[2].blocks[0]); }},
      {"a block gone", [](auto& s) { s[1].blocks.pop_back(); }},
      {"scenes swapped", [](auto& s) { std::swap(s[0], s[1]); }},
      {"a scene gone", [](auto& s) { s.erase(s.begin() + 1); }},
      {"a scene added", [](auto& s) { s.push_back(scene_of(8)); }},
      {"lines before the first heading",
       [](auto& s) {
         s[0].heading.clear();
         s[0].id = "unheaded";
       }},
  };
  auto other = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  const auto store = [&](db::Connection& conn, const std::vector<script::Scene>& s) {
    const auto text = script::script_lines_text(s);
    ASSERT_TRUE(db::execute(conn, "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3",
                            text.text, script::write_script_lines(text.lines), id));
  };
  for (const bool elsewhere : {false, true})
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(what + (elsewhere ? " (another connection)" : ""));
      store(draft, scenes);
      const auto before = answer(draft, id);
      auto changed = scenes;
      change(changed);
      store(elsewhere ? *other : draft, changed);
      const auto now = answer(draft, id);
      EXPECT_NE(now, before) << "the change shows";
      EXPECT_EQ(now, fresh(id));
    }
}

}  // namespace
}  // namespace kept_episode_test
}  // namespace quillstead::convert
