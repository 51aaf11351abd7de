// The storyboard's episode material: the small name and place helpers, and
// the loader over a real screenplay book.
#include "screenplay/storyboard/material.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"
#include "support/storyboard_book.h"
#include "text/hash.h"

namespace quillstead::screenplay::storyboard {
namespace material_test {
namespace {

// Both the name 山门 and the alias 青云山门 occur in the first text, and the longer one is reported. The
// hill card covers the lower limit: 山 does occur in 山上, but a name of one character gives no
// match.
TEST(StoryboardMaterial, PlaceCardsMatchTheirLongestNameOfTwoCharactersOrMore) {
  // The key pairs the entity id with the field name, so 1 has to equal the id of gate. The spaces
  // around the value are there to be trimmed.
  const CardFieldMap fields = {{{1, "特点"}, " 青石台阶 "}};
  const lore::EntitySummary gate{1, "place", "山门", {"青云山门", "门"}, "manual", std::nullopt};
  const lore::EntitySummary hill{2, "place", "山", {}, "manual", std::nullopt};
  auto m = match_place_card("远处的青云山门", fields, gate);
  ASSERT_TRUE(m);
  // The length counts UTF-8 bytes, not characters: 青云山门 is 4 characters and 12 bytes.
  EXPECT_EQ(m->length, std::string_view("青云山门").size());
  EXPECT_EQ(m->traits, "青石台阶");
  EXPECT_FALSE(match_place_card("山上", fields, hill));
  // A card without a 特点 field still matches. Its traits are empty text, so callers can tell this
  // from no match at all.
  auto no_traits = match_place_card("山门外", {}, gate);
  ASSERT_TRUE(no_traits);
  EXPECT_EQ(no_traits->traits, "");
  EXPECT_EQ(lookup_card_field(fields, 1, "外貌"), "");
}

// 林照 is a prefix of 林照师父, so a search that took the shorter name first would report 林照 twice for
// the first case. 阿照 is an alias and comes back as its canonical 林照.
TEST(StoryboardMaterial, NamesAreFoundLeftToRightLongestFirst) {
  NameResolver names;
  names.canonical = {{"林照", "林照"}, {"林照师父", "林照师父"}, {"阿照", "林照"}};
  // The search names are derived from canonical, so this call has to follow the assignment above.
  names.rebuild_names();
  const struct {
    std::string_view text;
    std::vector<std::string> want;
  } cases[] = {
      {"林照见到林照师父", {"林照", "林照师父"}},
      {"阿照和林照师父", {"林照", "林照师父"}},
      {"无人", {}},
  };
  for (const auto& c : cases) {
    // Nothing else in the loop changes rest, so find_first_name has to move it past the name it
    // returns, or the loop would not end.
    std::string_view rest = c.text;
    std::vector<std::string> got;
    while (auto n = find_first_name(names, rest)) got.push_back(*n);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(StoryboardMaterial, AnEpisodeSerialisesWithNullForAPersonWithoutACard) {
  SceneMaterial s;
  s.id = "s1";
  s.scene_hash = "0123456789abcdef";
  s.people = {Person{"路人", std::nullopt, "", "", ""}};
  // A scene is written by position as id, scene hash, people and location hint, while a person is
  // an object with keys. Heading and blocks have no slot here, so a script edit reaches this text
  // through the scene hash.
  EXPECT_EQ(serialize_episode_material("第1集", {s}),
            R"(["第1集",[["s1","0123456789abcdef",[{"name":"路人","entityId":null,)"
            R"("appearance":"","identity":"","age":""}],""]]])");
  EXPECT_EQ(serialize_episode_material("第1集", {}), R"(["第1集",[]])");
}

// The text joined from each scene's written element is the episode's text
// written whole, byte for byte, for any scenes and any title.
TEST(StoryboardMaterial, ScenesWrittenOneByOneJoinIntoTheWholeText) {
  SceneMaterial plain;
  plain.id = "s1";
  plain.scene_hash = "0123456789abcdef";
  plain.location_hint = "木楼";
  // The spaces around 清瘦 have to survive in the same way in both ways of writing, since the
  // comparison is on exact bytes.
  plain.people = {Person{"林照", 4, " 清瘦 ", "书生", "十七"},
                  Person{"路人", std::nullopt, "", "", ""}};
  SceneMaterial odd;
  odd.id = "s\"2\\";
  // The length is passed explicitly because the text holds a NUL byte, where a constructor taking
  // just the pointer would stop.
  odd.location_hint = std::string(
                          "tab\there\r\n\0\x01"
                          "\x1f"
                          " end",
                          16) +
                      "😀";
  // The same name with other texts: a person written before is no stand-in.
  odd.people = {Person{"“引号”\"", 7, "\b\f", "\xc3(\xff", "𠀀"},
                Person{"林照", 4, "微胖", "书生", "十七"}};
  SceneMaterial empty;
  // The last episode repeats plain after odd, so 林照 comes up with 清瘦, then 微胖, then 清瘦 again while
  // the same PersonTexts is in use.
  const std::vector<std::vector<SceneMaterial>> episodes = {
      {}, {plain}, {odd}, {empty}, {plain, odd, empty, plain}};
  for (const std::string title : {"第1集", "", "\"题\"\n", "x\x7f"}) {
    for (const auto& scenes : episodes) {
      std::vector<std::string> texts;
      std::vector<std::string> with_people;
      // One PersonTexts serves the scenes of one episode and starts empty for the next. Passing it
      // must not change a byte compared with writing without it.
      PersonTexts people;
      for (const auto& scene : scenes) {
        texts.push_back(serialize_scene_material(scene));
        with_people.push_back(serialize_scene_material(scene, &people));
      }
      const auto whole = serialize_episode_material(title, scenes);
      EXPECT_EQ(join_episode_material(title, texts), whole) << title << " " << scenes.size();
      EXPECT_EQ(join_episode_material(title, with_people), whole) << title << " " << scenes.size();
    }
  }
}

// Opens a book through FixtureBook and seeds one storyboard episode before each test. The ids kept
// in episode are what load() and the SQL edits below use to reach it.
class EpisodeMaterialBook : public testing::FixtureBook {
 protected:
  EpisodeMaterialBook() : FixtureBook("剧.dirad", "剧", true) {}
  void SetUp() override { episode = testing::seed_storyboard_episode(conn); }
  // A failed load is recorded with EXPECT, because ASSERT cannot be used in a function that
  // returns a value. The caller then gets an empty material and runs on, so it should check sizes
  // before indexing.
  EpisodeMaterial load() {
    auto m = load_episode_material(conn, episode.draft, episode.chapter);
    EXPECT_TRUE(m) << (m ? "" : m.error().data());
    return m ? std::move(*m) : EpisodeMaterial{};
  }
  testing::StoryboardEpisode episode;
};

TEST_F(EpisodeMaterialBook, ScenesBlocksPeopleAndHints) {
  const auto m = load();
  EXPECT_EQ(m.label, "第1集 · 雨夜");
  ASSERT_EQ(m.scenes.size(), 2u) << "the lines before the first heading are no scene";
  const auto& s = m.scenes[0];
  EXPECT_EQ(s.id, "s1");
  EXPECT_EQ(s.number, "1-1");
  EXPECT_EQ(s.heading, "夜/内 客栈");
  EXPECT_EQ(s.location_hint, "木楼两层");
  EXPECT_EQ(s.people, (std::vector<Person>{{"林照", 4, "清瘦", "", "十七"}}))
      << "李四 is heard off screen only";
  // Memory starts with the 【闪回】 block, carries over to the speech after it and ends at 【切回】, which
  // is itself outside the memory. Speech blocks have empty text because their words sit in line.
  const struct {
    std::uint64_t number;
    BlockKind kind;
    std::string text;
    bool memory;
  } want[] = {
      {1, BlockKind::Action, "林照推门进来。", false},
      {2, BlockKind::Speech, "", false},
      {3, BlockKind::CaptionInfo, "三年后", false},
      {4, BlockKind::Flash, "【闪回】少年阿照练剑", true},
      {5, BlockKind::Speech, "", true},
      {6, BlockKind::Flash, "【切回】", false},
  };
  // Stops the test on a different count, since the loop uses the same index into want.
  ASSERT_EQ(s.blocks.size(), std::size(want));
  for (std::size_t i = 0; i < s.blocks.size(); ++i) {
    EXPECT_EQ(s.blocks[i].number, want[i].number) << i;
    EXPECT_EQ(s.blocks[i].kind, want[i].kind) << i;
    EXPECT_EQ(s.blocks[i].text, want[i].text) << i;
    EXPECT_EQ(s.blocks[i].memory, want[i].memory) << i;
  }
  EXPECT_EQ(s.blocks[1].line, (Line{"林照", "走吧！", "低声", std::nullopt}));
  EXPECT_EQ(s.blocks[4].line, (Line{"李四", "谁？", "", std::string("OS")}));
  EXPECT_EQ(m.scenes[1].number, "1-2");
  EXPECT_EQ(m.scenes[1].location_hint, "");
  EXPECT_EQ(m.names.canonical.at("阿照"), "林照");
  // The label is part of the hashed text, so a renamed episode changes the source hash even when
  // its scenes stay the same.
  EXPECT_EQ(m.source_hash, "card-fields-v1:" + text::text_fingerprint(
                                                   serialize_episode_material(m.label, m.scenes)));
}

TEST_F(EpisodeMaterialBook, CardEditsMoveTheSourceHashOnlyAndTheOrdinalComesFromThePlace) {
  const auto before = load();
  // The card text goes into the people of a scene and so into the source hash, but scene_hash does
  // not cover it.
  testing::exec_ok(conn, "UPDATE entity_fields SET value='消瘦' WHERE key='外貌'");
  const auto card = load();
  EXPECT_NE(card.source_hash, before.source_hash);
  EXPECT_EQ(card.scenes[0].scene_hash, before.scenes[0].scene_hash);
  // The title claims episode nine, yet the label keeps 第1集: the number comes from the chapter's
  // place, and the ordinal written in the title is dropped.
  testing::exec_ok(
      conn, "UPDATE chapters SET title='第九集 雨夜' WHERE id=" + std::to_string(episode.chapter));
  EXPECT_EQ(load().label, "第1集 · 雨夜");
  // The pattern includes the JSON quotes, so it changes a value that is exactly 夜 and leaves
  // longer texts such as 雨夜 alone.
  testing::exec_ok(conn,
                   "UPDATE chapters SET script_lines=replace(script_lines,'\"夜\"','\"日\"')");
  EXPECT_NE(load().scenes[0].scene_hash, card.scenes[0].scene_hash);
}

TEST_F(EpisodeMaterialBook, Refusals) {
  // The query yields a result that may hold an error or no row, hence the two checks before the
  // double dereference. Without a novel draft the case falls back to the id 999.
  auto novel = db::query_int64(conn, "SELECT id FROM drafts WHERE kind!='script'");
  const struct {
    std::string name;
    std::int64_t draft, chapter;
    std::string want;
  } cases[] = {
      {"unknown episode", episode.draft, 999, "找不到这一集，它可能已被删除"},
      {"novel draft", novel && *novel ? **novel : 999, episode.chapter, ""},
  };
  for (const auto& c : cases) {
    auto m = load_episode_material(conn, c.draft, c.chapter);
    ASSERT_FALSE(m) << c.name;
    // An empty want means that the refusal itself is checked but its wording is not.
    if (!c.want.empty()) {
      EXPECT_EQ(m.error().text(), c.want) << c.name;
    }
  }
}

}  // namespace
}  // namespace material_test
}  // namespace quillstead::screenplay::storyboard
