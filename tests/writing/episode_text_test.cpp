// Screenplay episode text: scenes rendered into text and line records, read
// back into scenes, and a finished scene saved into a real episode.
#include "writing/episode_text.h"

#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "support/fixture_book.h"

namespace quillstead::writing {
namespace {

using script::write_script_lines;
using testing::exec_ok;

// Entity and source stay empty unless a test passes them, so a call names only what that test
// checks.
Block block(BlockType type, std::string text, std::optional<std::int64_t> entity = std::nullopt,
            std::optional<SourceRange> source = std::nullopt) {
  return Block{type, std::move(text), entity, source};
}

// Sets id, heading and blocks only. Slug, cast, source, prose hash and the manual edit mark keep
// their defaults until a test assigns them on the returned scene.
Scene scene(std::string id, std::string heading, std::vector<Block> blocks = {}) {
  Scene s;
  s.id = std::move(id);
  s.heading = std::move(heading);
  s.blocks = std::move(blocks);
  return s;
}

// Only an empty heading under an "unheaded" id, or one that starts with "unheaded-", drops the
// heading line. "scene-1" with an empty heading still gets one, so its text starts with a line
// break and its records start with "h". Text lines and records stay equal in number either way.
TEST(EpisodeScriptLinesText, HeadingLinesDependOnTheIdAndHeading) {
  const struct {
    const char* id;
    const char* heading;
    const char* text;
    const char* lines;
  } cases[] = {
      {"unheaded", "", "走进来", R"(["a"])"},
      {"unheaded", "门外", "门外\n走进来", R"([{"k":"h","sid":"unheaded","cs":[]},"a"])"},
      {"unheaded-2", "门外", "门外\n走进来", R"([{"k":"h","sid":"unheaded-2","cs":[]},"a"])"},
      {"unheaded-2", "", "走进来", R"(["a"])"},
      {"scene-1", "", "\n走进来", R"([{"k":"h","sid":"scene-1","cs":[]},"a"])"},
  };
  for (const auto& c : cases) {
    const auto out =
        script_lines_text({scene(c.id, c.heading, {block(BlockType::Action, "走进来")})});
    EXPECT_EQ(out.text, c.text) << c.id << "/" << c.heading;
    EXPECT_EQ(write_script_lines(out.lines), c.lines) << c.id << "/" << c.heading;
  }
}

// Each record describes one text line, so line breaks inside a heading or block must become
// spaces. "\r\n" counts as one break and gives one space, while "\r\r\n" counts as two and leaves
// "切至" with two spaces. The final empty block still takes a line: six lines, six records.
TEST(EpisodeScriptLinesText, RecordsCarryTheSceneAndBlockData) {
  Scene s = scene("scene-3", "内景\r\n客厅",
                  {block(BlockType::Plain, "一\n二"), block(BlockType::Speech, "林：走", 7),
                   block(BlockType::Flash, "回忆", std::nullopt, SourceRange{4, 9}),
                   block(BlockType::Transition, "切至\r\r\n"), block(BlockType::Action, "")});
  s.slug = HeadingSlug{"夜", "外"};
  // A cast entry is either an entity number or a plain name, and both kinds share the "cs" array
  // in their given order.
  s.cast = {std::int64_t{7}, std::string("路人")};
  s.source = SourceRange{0, 12};
  s.source_prose_hash = "abc";
  s.manual_edited = true;
  const auto out = script_lines_text({s});
  EXPECT_EQ(out.text, "内景 客厅\n一 二\n林：走\n回忆\n切至  \n");
  // A line with nothing but its kind is written as a bare string such as "n" or "t". An entity or
  // a source range turns it into an object, as with the speech and flash lines here.
  EXPECT_EQ(write_script_lines(out.lines),
            R"([{"k":"h","sid":"scene-3","src":[0,12],"ph":"abc","m":1,"hf":1,"tm":"夜","ie":"外",)"
            R"("cs":[7,"路人"]},"n",{"k":"s","e":7},{"k":"f","src":[4,9]},"t","a"])");
}

// An empty text still counts as one line, so it comes with one action record. Reading that pair
// back gives no scenes, so the empty scene itself is not kept.
TEST(EpisodeScriptLinesText, NothingToWriteGivesAnEmptyText) {
  for (const auto& scenes : {std::vector<Scene>{}, std::vector<Scene>{scene("unheaded", "")}}) {
    const auto out = script_lines_text(scenes);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(write_script_lines(out.lines), R"(["a"])");
  }
}

// The key is the number after "scene-", with an optional plus sign and leading zeros allowed. It
// must fit 64 unsigned bits: 18446744073709551615 is a key and one more is not. Trailing
// characters, even a space, also leave the id without a key.
TEST(EpisodeSceneOrder, KeysAndStableSort) {
  const struct {
    const char* id;
    std::optional<std::uint64_t> key;
  } cases[] = {
      {"scene-10", 10},
      {"scene-+3", 3},
      {"scene-007", 7},
      {"scene-18446744073709551615", 18446744073709551615ull},
      {"scene-18446744073709551616", std::nullopt},
      {"scene-", std::nullopt},
      {"scene-+", std::nullopt},
      {"scene--1", std::nullopt},
      {"scene-1a", std::nullopt},
      {"scene-1 ", std::nullopt},
      {"Scene-1", std::nullopt},
      {"intro", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(scene_order_key(c.id), c.key) << c.id;

  // The ids are compared as numbers, since text order would put scene-10 before scene-2. The id
  // without a key comes first, and the two scene-3 entries show that equal keys keep their given
  // order.
  std::vector<Scene> scenes = {scene("scene-10", "a"), scene("scene-3", "first"),
                               scene("scene-2", "b"), scene("intro", "c"),
                               scene("scene-3", "second")};
  sort_scenes_by_id(scenes);
  std::vector<std::string> order;
  for (const auto& s : scenes) order.push_back(s.id + ":" + s.heading);
  EXPECT_EQ(order, (std::vector<std::string>{"intro:c", "scene-2:b", "scene-3:first",
                                             "scene-3:second", "scene-10:a"}));
}

// The scenes cover what is easily lost on the way back: a lead without a heading line, an empty
// heading and an empty block. The text has six lines, 黑场, 城门, 甲：来, two empty ones and 切. Only the
// records tell that the first empty line is a plain block and the second is the heading of
// scene-2.
TEST(EpisodeSceneBlocks, ReadsBackWhatWasRendered) {
  Scene lead = scene("unheaded", "", {block(BlockType::Action, "黑场")});
  Scene first = scene(
      "scene-1", "城门",
      {block(BlockType::Speech, "甲：来", 3, SourceRange{1, 2}), block(BlockType::Plain, "")});
  first.slug = HeadingSlug{"晨", "内/外"};
  first.cast = {std::int64_t{3}};
  first.source = SourceRange{0, 40};
  first.source_prose_hash = "0011";
  first.manual_edited = true;
  Scene second = scene("scene-2", "", {block(BlockType::Transition, "切")});
  const std::vector<Scene> scenes = {lead, first, second};
  const auto out = script_lines_text(scenes);
  EXPECT_EQ(script_scene_blocks(out.text, out.lines), scenes);
}

TEST(EpisodeSceneBlocks, ReadsOlderAndPlainLines) {
  // Lines before the first heading take an id no heading uses; cue,
  // parenthetical and dialogue lines read as action; a slug the reader does
  // not know leaves the scene without one.
  auto lines = script::parse_script_lines(
      R"(["c","p",{"k":"h","sid":"unheaded","hf":1,"tm":"黄昏"},"d",{"k":"h","sid":"s2","hf":1}])");
  ASSERT_TRUE(lines);
  // The five text lines pair in order with the records c, p, h, d and h, so the scenes begin at 场
  // and 场二.
  const auto scenes = script_scene_blocks("甲\n（低声）\n场\n话\n场二", *lines);
  ASSERT_EQ(scenes.size(), 3u);
  EXPECT_EQ(scenes[0].id, "unheaded-");
  EXPECT_EQ(scenes[0].blocks, (std::vector<Block>{block(BlockType::Action, "甲"),
                                                  block(BlockType::Action, "（低声）")}));
  EXPECT_EQ(scenes[1].id, "unheaded");
  EXPECT_FALSE(scenes[1].slug);
  EXPECT_EQ(scenes[1].blocks, (std::vector<Block>{block(BlockType::Action, "话")}));
  EXPECT_EQ(scenes[2].slug, (HeadingSlug{"日", "内"}));  // defaults for the missing marks

  // A fresh episode has no scene at all.
  EXPECT_TRUE(
      script_scene_blocks("", {script::ScriptLine::bare(script::LineKind::Action)}).empty());
}

// Runs saves against the one chapter of the book that lies outside draft 1, and reads the stored
// row back to check them.
class EpisodeSave : public testing::FixtureBook {
 protected:
  EpisodeSave() : FixtureBook("剧.dirad", "剧", true) {}
  std::int64_t episode = 0;

  void SetUp() override {
    auto id = db::query_int64(conn, "SELECT id FROM chapters WHERE draft_id <> 1");
    // The outer value is missing when the query fails and the inner one when no row matches. Both
    // must be ruled out before the double dereference.
    ASSERT_TRUE(id && *id);
    episode = **id;
  }
  struct Row {
    std::string content;
    std::optional<std::string> lines;
    std::int64_t words = 0;
  };
  // Filters by id alone, so it still finds the episode once that is marked deleted. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  Row row() {
    auto st = conn.prepare("SELECT content, script_lines, word_count FROM chapters WHERE id = ?1");
    EXPECT_TRUE(st);
    st->bind(1, episode);
    EXPECT_TRUE(st->step().value_or(false));
    return {st->text(0), st->optional_text(1), st->int64(2)};
  }
  // save_episode_text runs inside a transaction that its caller opens, and the caller commits only
  // after a success.
  std::expected<void, AppError> save(Scene s) {
    auto tx = db::Transaction::begin(conn);
    EXPECT_TRUE(tx);
    auto r = save_episode_text(conn, episode, std::move(s));
    if (r) {
      EXPECT_TRUE(tx->commit());
    }
    return r;
  }
};

// The later scene is saved first, so the second save has to put scene-1 ahead of text that is
// already stored.
TEST_F(EpisodeSave, AddsScenesInTheOrderOfTheirIds) {
  ASSERT_TRUE(save(scene("scene-2", "后院", {block(BlockType::Action, "风起")})));
  EXPECT_EQ(row().content, "后院\n风起");
  ASSERT_TRUE(save(scene("scene-1", "前厅", {block(BlockType::Speech, "甲：早", 5)})));
  const auto r = row();
  EXPECT_EQ(r.content, "前厅\n甲：早\n后院\n风起");
  EXPECT_EQ(r.lines, R"([{"k":"h","sid":"scene-1","cs":[]},{"k":"s","e":5},)"
                     R"({"k":"h","sid":"scene-2","cs":[]},"a"])");
  // Nine is every character except the line breaks: 2 + 3 + 2 + 2, with the full-width colon
  // counted.
  EXPECT_EQ(r.words, 9);
  // The text before this save was not blank, so the write path kept it.
  auto snapshots = db::query_int64(conn, "SELECT COUNT(*) FROM snapshots WHERE reason = 'auto'");
  ASSERT_TRUE(snapshots && *snapshots);
  EXPECT_EQ(**snapshots, 1);
}

// The setups add up, because each changes the same stored episode. By the last case its records
// are unreadable and it is deleted as well, and the deletion is what gets reported.
TEST_F(EpisodeSave, RefusesWhatIsNoEpisodeAndWritesNothing) {
  ASSERT_TRUE(save(scene("scene-1", "前厅", {block(BlockType::Action, "静")})));
  const auto kept = row();
  exec_ok(conn, "INSERT INTO chapters (title, sort, draft_id) VALUES ('第一章', 0, 1)");
  const std::int64_t novel_chapter = conn.last_insert_rowid();

  const struct {
    const char* name;
    const char* setup;
    // Zero picks the fixture's episode.
    std::int64_t chapter;
    const char* want;
  } cases[] = {
      {"a novel chapter", "", novel_chapter, "找不到这一集，它可能已被删除"},
      {"a missing chapter", "", 9999, "找不到这一集，它可能已被删除"},
      {"unreadable records", "UPDATE chapters SET script_lines = '[{\"k\":1}]' WHERE draft_id <> 1",
       0, "无法读取这一集的剧本数据"},
      {"a deleted episode",
       "UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE draft_id <> 1", 0,
       "找不到这一集，它可能已被删除"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.setup) exec_ok(conn, c.setup);
    // Read after the setup, so that the setup's own change is not taken for one made by the save.
    const auto before = row();
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    auto r = save_episode_text(conn, c.chapter ? c.chapter : episode, scene("scene-2", "后院"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
    // Ends the transaction before the row is read back, so the comparison sees the stored state.
    tx->rollback();
    const auto after = row();
    EXPECT_EQ(after.content, before.content);
    EXPECT_EQ(after.lines, before.lines);
  }
  // Shows that the episode held real text before the cases ran, so the unchanged content above was
  // not simply empty.
  EXPECT_EQ(kept.content, "前厅\n静");
}

}  // namespace
}  // namespace quillstead::writing
