// The kept material after an edit of the script: the scenes whose stored
// lines and records kept their bytes are shared with the material before,
// the rest read again, and each read equals a fresh one.
#include <gtest/gtest.h>

#include <functional>

#include "screenplay/storyboard/kept_material.h"
#include "screenplay/storyboard/store.h"
#include "screenplay/storyboard/view.h"
#include "support/fixture_book.h"
#include "support/storyboard_book.h"

namespace quillstead::screenplay::storyboard {
namespace kept_scenes_test {
namespace {

// Four headed scenes after a line before the first heading; the third
// heading carries no id of its own, so its id goes by its line.
constexpr std::string_view kText =
    "前情\n客栈\n林照推门进来。\n林照：走吧！\n城门\n李四：谁？\n山路\n林照看向远处。\n"
    "渡口\n阿照：到了。";
constexpr std::string_view kLines =
    R"(["a",{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"内","cs":["林照"]},"a","s",)"
    R"({"k":"h","sid":"s2"},"s",{"k":"h"},"a",{"k":"h","sid":"s4","cs":["李四"]},"s"])";

// Everything the material holds that a read shows.
std::string material_text(const EpisodeMaterial& m) {
  std::string out =
      m.label + "|" + m.source_hash + "|" + serialize_episode_material(m.label, m.scenes);
  for (const auto& s : m.scenes) {
    out += "|" + s.id + "/" + s.number + "/" + s.heading + "/" + s.scene_hash;
    for (const auto& b : s.blocks) {
      out += "|" + std::to_string(b.number) + std::string(block_kind_word(b.kind)) + b.text;
      if (b.line) out += b.line->speaker + ":" + b.line->text + "/" + b.line->cue;
    }
  }
  for (const auto& [key, name] : m.names.canonical) out += "|" + key + "=" + name;
  return out;
}

class KeptScenesBook : public testing::FixtureBook {
 protected:
  KeptScenesBook() : FixtureBook("剧.dirad", "剧", true) {}
  void SetUp() override {
    episode = testing::seed_storyboard_episode(conn);
    testing::exec_ok(conn, "UPDATE chapters SET content=" + testing::sql_text(kText) +
                               ", script_lines=" + testing::sql_text(kLines) +
                               " WHERE id=" + std::to_string(episode.chapter));
    const auto m = load_episode_material(conn, episode.draft, episode.chapter);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->scenes.size(), 4u);
    // A stored storyboard for each scene, so that the answer shows them.
    for (const auto& s : m->scenes) {
      Clip clip;
      clip.shot = "中景";
      clip.seconds = 5;
      for (const auto& p : s.people) clip.people.push_back(p.name);
      const SceneResult result{s.heading, s.people, s.location_hint, {clip}, 0, 0, {}};
      ASSERT_TRUE(save_scene_result(conn, episode.chapter, s, result));
    }
    ASSERT_TRUE(save_storyboard_assets(conn, *m, Assets{"冷", "起伏", {}, {}, {}}));
  }
  std::shared_ptr<const EpisodeMaterial> kept() {
    auto m = kept_episode_material(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(m) << (m ? "" : m.error().data());
    return m ? *m : std::make_shared<const EpisodeMaterial>();
  }
  std::string fresh() {
    auto m = load_episode_material(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(m) << (m ? "" : m.error().data());
    return m ? material_text(*m) : std::string();
  }
  std::string answer() {
    auto kept = kept_storyboard_answer(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(kept);
    return kept ? std::string(kept->text()) : std::string();
  }
  std::string fresh_answer() {
    auto m = load_episode_material(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(m);
    if (!m) return {};
    auto view = build_storyboard_view(conn, *m);
    EXPECT_TRUE(view);
    return view ? std::string(write_storyboard_view(*view).text()) : std::string();
  }
  // `sql` with ?C for the episode's id.
  std::string filled(std::string sql) const {
    for (auto at = sql.find("?C"); at != sql.npos; at = sql.find("?C"))
      sql.replace(at, 2, std::to_string(episode.chapter));
    return sql;
  }
  testing::StoryboardEpisode episode;
};

// Each edit of the stored text and records, through this connection or
// another: the kept material and answer equal the fresh ones, and the scenes
// whose bytes and ids stayed are the very scenes of the read before.
TEST_F(KeptScenesBook, AfterAScriptEditTheKeptReadIsTheFreshRead) {
  const struct {
    std::string name;
    std::string sql;
    std::vector<std::string> shared;  // ids of the scenes shared with the read before
    bool other = false;
    bool shows = true;
  } cases[] = {
      {"a line edited to the same length",
       "UPDATE chapters SET content=replace(content,'推门进来','推窗望去') WHERE id=?C",
       {"s2", "line-7", "s4"}},
      {"the same edit through another connection",
       "UPDATE chapters SET content=replace(content,'推窗望去','推门进来') WHERE id=?C",
       {"s2", "line-7", "s4"},
       true},
      {"a speaker changed in the records only",
       "UPDATE chapters SET script_lines=replace(script_lines,'\"cs\":[\"李四\"]',"
       "'\"cs\":[\"林照\"]') WHERE id=?C",
       {"s1", "s2", "line-7"}},
      {"two scenes trade places",
       "UPDATE chapters SET content=replace(content,'城门\n李四：谁？\n山路\n林照看向远处。',"
       "'山路\n林照看向远处。\n城门\n李四：谁？'), script_lines=replace(script_lines,"
       "'{\"k\":\"h\",\"sid\":\"s2\"},\"s\",{\"k\":\"h\"},\"a\"',"
       "'{\"k\":\"h\"},\"a\",{\"k\":\"h\",\"sid\":\"s2\"},\"s\"') WHERE id=?C",
       {"s1", "s4"}},
      {"a scene added at the start",
       "UPDATE chapters SET content=replace(content,'前情\n','前情\n酒肆\n王五喝酒。\n'),"
       " script_lines=replace(script_lines,'[\"a\",','[\"a\",{\"k\":\"h\",\"sid\":\"s0\"},\"a\",')"
       " WHERE id=?C",
       {}},
      {"that scene gone again",
       "UPDATE chapters SET content=replace(content,'酒肆\n王五喝酒。\n',''),"
       " script_lines=replace(script_lines,'{\"k\":\"h\",\"sid\":\"s0\"},\"a\",','')"
       " WHERE id=?C",
       {}},
      {"the first scene removed",
       "UPDATE chapters SET content=replace(content,'客栈\n林照推门进来。\n林照：走吧！\n',''),"
       " script_lines=replace(script_lines,'{\"k\":\"h\",\"sid\":\"s1\",\"hf\":1,\"tm\":\"夜\","
       "\"ie\":\"内\",\"cs\":[\"林照\"]},\"a\",\"s\",','') WHERE id=?C",
       {}},
      {"a scene edited while a card it names is renamed",
       "UPDATE chapters SET content=replace(content,'谁？','谁啊？') WHERE id=?C;"
       "UPDATE entities SET name='林昭' WHERE id=4",
       {}},
      // No scene of the storyboard reads those lines.
      {"the line before the first heading edited",
       "UPDATE chapters SET content=replace(content,'前情','往事') WHERE id=?C",
       {"line-2", "s2", "s4"},
       false,
       false},
  };
  auto before = kept();
  ASSERT_EQ(material_text(*before), fresh());
  ASSERT_EQ(answer(), fresh_answer());
  std::string last_answer = answer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other) {
      auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
      ASSERT_TRUE(other);
      testing::exec_ok(*other, filled(c.sql));
    } else {
      testing::exec_ok(conn, filled(c.sql));
    }
    const auto now = kept();
    ASSERT_NE(now, before);
    EXPECT_EQ(material_text(*now) != material_text(*before), c.shows);
    EXPECT_EQ(material_text(*now), fresh());
    const auto text = answer();
    EXPECT_EQ(text != last_answer, c.shows);
    EXPECT_EQ(text, fresh_answer());
    std::vector<std::string> shared;
    for (const auto& s : now->scenes)
      for (const auto& was : before->scenes)
        if (&s == &was) shared.push_back(s.id);
    EXPECT_EQ(shared, c.shared);
    before = now;
    last_answer = text;
  }
}

}  // namespace
}  // namespace kept_scenes_test
}  // namespace quillstead::screenplay::storyboard
