/*
 * Checks how a generated scene is written into a draft: its people are turned from novel ids and
 * names into the draft's own cards, its cast is put in order, and the scene is stored with its
 * source ranges. The tests build real draft and novel files through the fixture, call the convert
 * functions, and read the result back by SQL or a fresh load. Cached reads are tested against
 * edits made on the same connection and on a second one. Commits and rewrites are tested in pairs,
 * one that succeeds and one that is refused, and the refused one must leave the stored rows as
 * they were.
 */
#include "convert/scene_write.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "convert/script_chapter.h"
#include "convert/write_back.h"
#include "script/episode_plan.h"
#include "script/script_line.h"
#include "support/conversion_books.h"
#include "text/hash.h"

namespace quillstead::convert {
namespace scene_write_test {
namespace {

using script::Block;
using script::BlockType;
using script::CastRef;
using script::Scene;
using testing::int_of;
using testing::text_of;

// Builds a scene with a fixed heading and slug, so tests differ only in id, cast, blocks and
// source. Without a source the scene claims no passage; the re-anchoring tests pass one because
// they follow how it moves.
Scene scene_of(const std::string& id, std::vector<CastRef> cast, std::vector<Block> blocks,
               std::optional<script::SourceRange> source = std::nullopt) {
  Scene s;
  s.id = id;
  s.heading = "客栈";
  s.slug = script::HeadingSlug{"夜", "内"};
  s.cast = std::move(cast);
  s.blocks = std::move(blocks);
  s.source = source;
  return s;
}

class SceneWrite : public testing::ConversionBooks {
 protected:
  // Inserts a person card into either book and returns its id. Without `id` the database picks
  // one. `origin` is how a draft card records which novel card it was copied from, and the cast
  // mapping follows that link.
  std::int64_t card(db::Connection& conn, const std::string& name,
                    std::optional<std::int64_t> origin = std::nullopt,
                    std::optional<std::int64_t> id = std::nullopt) {
    auto st = conn.prepare(
        "INSERT INTO entities(id,type,name,origin_entity_id) VALUES(?1,'person',?2,?3) RETURNING "
        "id");
    EXPECT_TRUE(st);
    st->bind(1, id).bind(2, name).bind(3, origin);
    // One step is enough: SQLite makes the whole insert during the first step and then hands out
    // the RETURNING row.
    auto row = st->step();
    EXPECT_TRUE(row && *row);
    return st->int64(0);
  }
  void alias(std::int64_t card_id, const std::string& alias) {
    testing::exec_ok(draft, "INSERT INTO entity_aliases VALUES(" + std::to_string(card_id) + ",'" +
                                alias + "')");
  }
  // An episode made from `text` whose chapter holds `scenes`.
  std::int64_t episode_with(const std::string& text, const std::vector<Scene>& scenes) {
    auto id = create_script_chapters(job_of(first_novel_chapter, "第一章", text), draft, draft_id);
    EXPECT_TRUE(id) << (id ? "" : id.error().debug());
    // Text and line records come from the same rendering and are stored together, since a later
    // load needs both to agree. An empty `scenes` gives an episode with nobody in it, which tests
    // use as the current episode so that it adds nothing to the counts.
    const auto rendered = script::script_lines_text(scenes);
    EXPECT_TRUE(write_episode_chapter(draft, *id, rendered.text, rendered.lines));
    return *id;
  }
  // A stored plan of one episode with `outline` as its outline.
  void store_plan(const std::string& outline) {
    // A failed ASSERT in a helper returns from the helper only, so the calling test would run on
    // without a stored plan and fail later at its cast order.
    ASSERT_TRUE(db::execute(draft,
                            "INSERT INTO script_plans(draft_id,logline,skeleton,people_json,"
                            "surgery_json) VALUES(?1,'一夜','','[]','{}')",
                            draft_id));
    ASSERT_TRUE(
        db::execute(draft,
                    "INSERT INTO script_plan_episodes(draft_id,seq,source_json,outline_json) "
                    "VALUES(?1,1,'{}',?2)",
                    draft_id, outline));
  }
  std::vector<CastRef> cast_after(Scene scene) {
    auto mapped = map_scene_cast(draft, std::move(scene), novel_path.string());
    EXPECT_TRUE(mapped) << (mapped ? "" : mapped.error().debug());
    return mapped ? mapped->cast : std::vector<CastRef>{};
  }
};

TEST_F(SceneWrite, TheNovelsPeopleBecomeTheDraftsCards) {
  // The ids 101 and 102 are set by hand while the draft's cards get theirs from an empty table, so
  // a novel id passed through unmapped cannot be mistaken for a draft id.
  const std::int64_t lin = card(novel, "林舟", std::nullopt, 101);
  const std::int64_t stranger = card(novel, "白衣人", std::nullopt, 102);
  const std::int64_t copy = card(draft, "林舟", lin);
  const std::int64_t clerk = card(draft, "掌柜");
  // Two cards share the alias 师兄, so the name points to no single card. The mapping has to leave
  // it as a name rather than pick one of them.
  alias(card(draft, "王甲"), "师兄");
  alias(card(draft, "李乙"), "师兄");
  // The cast covers five cases in order: a novel card with a copy in the draft, one without, an id
  // found in neither book, a card's own name, and the shared alias. The blocks repeat the id cases
  // for speakers, where the name before the colon can stand in for an id that fails: 9998 and 1101
  // belong to nobody.
  Scene scene = scene_of("scene-1", {lin, stranger, std::int64_t{9999}, "掌柜", "师兄"},
                         {{BlockType::Speech, "林舟：走。", lin, std::nullopt},
                          {BlockType::Speech, "掌柜：慢走。", 9998, std::nullopt},
                          {BlockType::Speech, "师兄：好。", lin + 1000, std::nullopt}});
  auto mapped = map_scene_cast(draft, scene, novel_path.string());
  ASSERT_TRUE(mapped) << mapped.error().debug();
  // A copied card by its copy, a novel card without one by its name, an id of
  // nobody dropped; a unique name becomes its card, a shared alias stays.
  EXPECT_EQ(mapped->cast, (std::vector<CastRef>{copy, "白衣人", clerk, "师兄"}));
  EXPECT_EQ(mapped->blocks[0].entity_id, copy);
  EXPECT_EQ(mapped->blocks[1].entity_id, clerk);  // the stale id gives way to the speaker
  // Here the speaker name does not help either, because 师兄 fits two cards. A block can hold only
  // an id, so it ends with none, while the cast can keep the name.
  EXPECT_EQ(mapped->blocks[2].entity_id, std::nullopt);

  // Without the novel file the novel's ids name nobody.
  std::filesystem::remove(novel_path);
  auto alone = map_scene_cast(draft, scene, novel_path.string());
  ASSERT_TRUE(alone);
  // Novel id 101 still finds its card, because the link is stored on the draft's copy as its
  // origin. Id 102 drops out: its name was to be had only from the novel, so 白衣人 is gone from the
  // cast.
  EXPECT_EQ(alone->cast, (std::vector<CastRef>{copy, clerk, "师兄"}));
}

TEST_F(SceneWrite, TheLeadGoesFirstThenWhoeverTheDraftShowedFirst) {
  const std::int64_t jia = card(draft, "甲");
  const std::int64_t yi = card(draft, "乙");
  const std::int64_t bing = card(draft, "丙");
  // In the written scenes 甲 appears twice, 丙 once and 乙 not at all, while 丙 stands ahead of 甲 in
  // the first scene. Scene count and first appearance therefore give different orders, which lets
  // the two rules be told apart.
  episode_with("原文", {scene_of("scene-1", {bing, jia}, {}), scene_of("scene-2", {jia}, {})});
  const std::int64_t current = episode_with("原文", {});
  // The order is written into the scenes passed in, so each call starts from a new vector in the
  // same mixed order; otherwise the second check would begin from the first one's result.
  auto order = [&] {
    std::vector<Scene> fresh{scene_of("scene-1", {yi, jia, bing}, {})};
    EXPECT_TRUE(order_scene_casts(draft, draft_id, current, fresh, novel_path.string(), nullptr));
    return fresh[0].cast;
  };
  // No lead role: 甲 is in the most scenes; 丙 was seen before 乙.
  EXPECT_EQ(order(), (std::vector<CastRef>{jia, bing, yi}));
  // The role makes 乙 the lead although no earlier scene shows 乙. The spaces around the value are
  // part of the case: the role must still be recognised.
  testing::exec_ok(draft, "INSERT INTO entity_fields(entity_id,key,value,sort) VALUES(" +
                              std::to_string(yi) + ",'角色定位',' 女主 ',0)");
  // Scene count decides only who leads. With 乙 in that place, the other two fall back to first
  // appearance, so 丙 comes before 甲 even though 甲 is in more scenes.
  EXPECT_EQ(order(), (std::vector<CastRef>{yi, bing, jia}));
}

// The episodes still planned count their people for the order, read from
// the draft alone: the cast order opens no other file, so a book file the
// draft cannot reach does not stop an episode's write.
TEST_F(SceneWrite, PlannedEpisodesRankTheCastFromTheDraftAlone) {
  const std::int64_t jia = card(draft, "甲");
  const std::int64_t yi = card(draft, "乙");
  episode_with("原文", {scene_of("scene-1", {jia}, {})});
  const std::int64_t current = episode_with("原文", {});
  script::EpisodePlan planned;
  planned.event = "后事";
  // The plan lists people by name, and two scenes with 乙 outweigh the one written scene with 甲. If
  // planned scenes did not count, 甲 would lead 1 to 0 and the expected order would be reversed.
  planned.scenes = {{"内", "客栈", "夜", 0, 0, {"乙"}, "一", script::SceneAction::Keep},
                    {"内", "客栈", "夜", 0, 0, {"乙"}, "二", script::SceneAction::Keep}};
  const auto outline = script::episode_plan_to_json(planned);
  ASSERT_TRUE(outline);
  store_plan(*outline);
  // A temporary table is visible only to the connection that made it, so it has to be created on
  // `draft`, the connection handed to the ordering call.
  testing::exec_ok(draft,
                   "CREATE TEMP TABLE biography_catalog(path TEXT NOT NULL);"
                   "INSERT INTO temp.biography_catalog VALUES('/没有/这本书.dirad')");
  std::vector<Scene> fresh{scene_of("scene-1", {jia, yi}, {})};
  auto ordered = order_scene_casts(draft, draft_id, current, fresh, novel_path.string(), nullptr);
  ASSERT_TRUE(ordered) << ordered.error().debug();
  EXPECT_EQ(fresh[0].cast, (std::vector<CastRef>{yi, jia}));
}

// The plan a run keeps for its cast orders is the stored one at each
// episode: an edit of a planned episode, through the run's connection or
// another, ranks the next cast.
TEST_F(SceneWrite, APlanEditDuringARunRanksTheNextCast) {
  const std::int64_t jia = card(draft, "甲");
  const std::int64_t yi = card(draft, "乙");
  episode_with("原文", {scene_of("scene-1", {jia}, {})});
  const std::int64_t current = episode_with("原文", {});
  const auto outline_of = [](const std::string& who) {
    script::EpisodePlan planned;
    planned.event = "后事";
    planned.scenes = {{"内", "客栈", "夜", 0, 0, {who}, "一", script::SceneAction::Keep},
                      {"内", "客栈", "夜", 0, 0, {who}, "二", script::SceneAction::Keep}};
    auto json = script::episode_plan_to_json(planned);
    EXPECT_TRUE(json);
    return json ? *json : std::string();
  };
  store_plan(outline_of("乙"));
  // The novel is read once and passed in, so what changes between the calls below is the draft's
  // plan alone.
  auto novel_side = read_novel_side(novel_path.string());
  ASSERT_TRUE(novel_side);
  RunReads reads;
  // Every call shares the same `reads`, so from the second call on the kept episodes and plans are
  // at hand. The repeated check below must give the same order from them as the first read did.
  const auto order = [&] {
    std::vector<Scene> fresh{scene_of("scene-1", {jia, yi}, {})};
    auto ordered = order_scene_casts(draft, draft_id, current, fresh, *novel_side, nullptr,
                                     &reads.episodes, &reads.plans);
    EXPECT_TRUE(ordered) << (ordered ? "" : ordered.error().debug());
    return fresh[0].cast;
  };
  EXPECT_EQ(order(), (std::vector<CastRef>{yi, jia}));
  EXPECT_EQ(order(), (std::vector<CastRef>{yi, jia}));
  ASSERT_TRUE(
      db::execute(draft, "UPDATE script_plan_episodes SET outline_json=?1", outline_of("甲")));
  EXPECT_EQ(order(), (std::vector<CastRef>{jia, yi}));
  // SQLite reports the two kinds of change separately: a connection's own writes move its change
  // counter, and commits by others move its data_version. A cache that watches only one of them
  // would still rank by 甲 after this update.
  auto other = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  ASSERT_TRUE(
      db::execute(*other, "UPDATE script_plan_episodes SET outline_json=?1", outline_of("乙")));
  EXPECT_EQ(order(), (std::vector<CastRef>{yi, jia}));
  // A plan whose text no longer reads stops the order, as a fresh read does.
  ASSERT_TRUE(db::execute(*other, "UPDATE script_plan_episodes SET outline_json='{'"));
  // Calls the function directly because the `order` lambda expects success. The kept plan from the
  // previous call was readable, so an order that fell back on it would wrongly succeed here.
  std::vector<Scene> fresh{scene_of("scene-1", {jia, yi}, {})};
  EXPECT_FALSE(order_scene_casts(draft, draft_id, current, fresh, *novel_side, nullptr,
                                 &reads.episodes, &reads.plans));
}

// What a run keeps between its episodes follows every change of the rows
// it was read from: through the run's connection, through another, and the
// novel's cards through any commit to the book file.
TEST_F(SceneWrite, WhatARunKeepsFollowsItsRows) {
  const std::int64_t jia = card(draft, "甲");
  const std::int64_t yi = card(draft, "乙");
  const std::int64_t a = episode_with("原文", {scene_of("scene-1", {jia}, {})});
  const std::int64_t b = episode_with("原文", {scene_of("scene-1", {yi}, {})});
  KeptEpisodeScenes kept;
  // Compares the kept scenes with a load straight from the database on every call, so a stale copy
  // fails here as well as in the caller's check. Casts are joined across scenes, so only the run
  // of people is compared, not where one scene ends.
  const auto cast_of = [&](std::int64_t id) {
    auto scenes = episode_scenes(draft, kept, id);
    EXPECT_TRUE(scenes) << (scenes ? "" : scenes.error().debug());
    auto loaded = script::load_script_episode(draft, id, false);
    EXPECT_TRUE(loaded);
    std::vector<CastRef> kept_cast, read_cast;
    if (scenes)
      for (const auto& s : **scenes)
        kept_cast.insert(kept_cast.end(), s.cast.begin(), s.cast.end());
    if (loaded)
      for (const auto& s : loaded->scenes)
        read_cast.insert(read_cast.end(), s.cast.begin(), s.cast.end());
    EXPECT_EQ(kept_cast, read_cast);
    return kept_cast;
  };
  EXPECT_EQ(cast_of(a), std::vector<CastRef>{jia});
  EXPECT_EQ(cast_of(a), std::vector<CastRef>{jia});
  const auto rewritten = script::script_lines_text({scene_of("scene-1", {yi, jia}, {})});
  ASSERT_TRUE(write_episode_chapter(draft, a, rewritten.text, rewritten.lines));
  EXPECT_EQ(cast_of(a), (std::vector<CastRef>{yi, jia}));
  auto other = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  // Gives episode a the body of episode b through the second connection, so its cast must turn
  // from 乙, 甲 to 乙 alone. Text and line records are copied in one statement because the records
  // describe that very text.
  testing::exec_ok(*other,
                   "UPDATE chapters SET content = (SELECT content FROM chapters WHERE id = " +
                       std::to_string(b) +
                       "), script_lines = (SELECT script_lines FROM "
                       "chapters WHERE id = " +
                       std::to_string(b) + ") WHERE id = " + std::to_string(a));
  EXPECT_EQ(cast_of(a), std::vector<CastRef>{yi});

  RunReads reads;
  // Names are sorted before comparing, so the test depends on which cards the kept novel side
  // holds and not on the order they were read in.
  const auto novel_names = [&] {
    auto side = run_novel_side(reads, novel_path.string());
    EXPECT_TRUE(side);
    std::vector<std::string> names;
    if (side)
      for (const auto& c : (*side)->cards) names.push_back(c.name);
    std::ranges::sort(names);
    return names;
  };
  const auto at_first = novel_names();
  EXPECT_EQ(novel_names(), at_first);
  // The new card is committed through the fixture's own novel connection, while the run knows the
  // book by its path. The next call must notice the commit and read the cards again.
  card(novel, "新来的人");
  auto grown = at_first;
  grown.push_back("新来的人");
  std::ranges::sort(grown);
  EXPECT_EQ(novel_names(), grown);
}

// Runs the same commit twice on one slot, first refused and then accepted. The second success also
// shows that the refusal left nothing in the run's state that blocks a retry.
TEST_F(SceneWrite, AScenesCommitCarriesTheWriteBackOrNothing) {
  auto shared = std::make_shared<RunShared>();
  shared->proposal.emplace();
  shared->proposal->plan.people = {{"白衣人", {}}};
  script::ConversionUndo undo;
  undo.path = "/备份.dirad";
  auto slot = running(shared, undo);
  const std::int64_t episode = episode_with("原文", {});
  const Scene scene = scene_of("scene-1", {"白衣人"},
                               {{BlockType::Action, "白衣人推门", std::nullopt, std::nullopt}});
  const auto people = [&] { return int_of(draft, "SELECT count(*) FROM entities"); };

  // Marking the chapter deleted makes the scene write fail after the slot is ready. The write-back
  // must fall with it: no card, no written-back flag, the undo record unchanged and progress still
  // at 0.
  testing::exec_ok(
      draft, "UPDATE chapters SET deleted_at='2026-01-01' WHERE id=" + std::to_string(episode));
  ASSERT_FALSE(commit_generated_scene(slot, episode, scene, nullptr, novel_path.string()));
  EXPECT_EQ(people(), 0);
  EXPECT_FALSE(slot.run->written_back);
  EXPECT_EQ(slot.run->undo, undo);
  EXPECT_EQ(slot.run->progress.done, 0u);

  testing::exec_ok(draft, "UPDATE chapters SET deleted_at=NULL");
  ASSERT_TRUE(commit_generated_scene(slot, episode, scene, nullptr, novel_path.string()));
  // On success the write-back and the scene land together: the number of cards goes from 0 to 1,
  // and the stored cast holds that card's id where the scene had only the name 白衣人.
  EXPECT_EQ(people(), 1);
  EXPECT_TRUE(slot.run->written_back);
  EXPECT_EQ(slot.run->progress.done, 1u);
  auto episode_now = script::load_script_episode(draft, episode);
  ASSERT_TRUE(episode_now);
  ASSERT_EQ(episode_now->scenes.size(), 1u);
  EXPECT_EQ(episode_now->scenes[0].cast,
            (std::vector<CastRef>{int_of(draft, "SELECT id FROM entities")}));
  // The record the write-back took out of the file is back in it, so a run
  // stopped before its episode ends still leaves its undo behind.
  auto stored = script::load_conversion_undo(draft);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, *slot.run->undo);
}

// Adds an episode whose scenes point into a novel passage, together with the mapping from the old
// passage to an edited one. Offsets count characters, not bytes: the first line is 0 to 5, the
// line break is 5, the second line is 6 to 12. The edit puts three characters in front, so they
// become 3 to 8 and 9 to 15.
class SceneReanchor : public SceneWrite {
 protected:
  // The novel passage "甲在院中。\n乙说：走吧。", two scenes over its two lines;
  // the novel then gains a line at the top.
  static constexpr std::string_view kOld = "甲在院中。\n乙说：走吧。";
  static constexpr std::string_view kNew = "序。\n甲在院中。\n乙说：走吧。";

  // Works in the constructor, before gtest calls SetUp, so it relies on the base constructor
  // having opened the books already.
  SceneReanchor() {
    episode = episode_with(
        std::string(kOld),
        {scene_of("scene-1", {"甲"}, {{BlockType::Action, "甲立于院中", std::nullopt, {{0, 5}}}},
                  {{0, 5}}),
         scene_of("scene-2", {"甲"}, {{BlockType::Speech, "乙：走吧。", std::nullopt, {{6, 12}}}},
                  {{6, 12}})});
    // Sets the episode's range to the whole old passage. This has to happen before the load below,
    // because the loaded range is part of what the mapping is computed from.
    testing::exec_ok(draft,
                     "UPDATE script_adaptations SET source_start_offset=0, source_end_offset=12");
    // The chapter's history: an older state whose lines point at the passage.
    testing::exec_ok(draft,
                     "INSERT INTO snapshots(chapter_id,content,reason,script_lines) "
                     "SELECT id,content,'manual',script_lines FROM chapters WHERE id=" +
                         std::to_string(episode));
    auto loaded = script::load_script_episode(draft, episode);
    EXPECT_TRUE(loaded);
    stored = std::move(*loaded);
    screenplay::StoredSource source{stored.source_chapter_id, stored.source_range,
                                    stored.source_snapshot, std::nullopt};
    mapping = screenplay::map_scene_sources(
        source, stored.scenes, screenplay::FoundSource{"第一章", std::string(kNew), {}, {}}, true);
    parts = {{first_novel_chapter, "第一章", 0, 16, text::text_fingerprint("序甲在院中乙说走吧")}};
  }

  // The new version of the second scene, already placed in the edited text. Its id says which
  // stored scene it replaces, and its cast is given with 乙 first so that a reordering shows.
  Scene rewritten() {
    return scene_of("scene-2", {"乙", "甲"},
                    {{BlockType::Speech, "乙：走吧！", std::nullopt, {{9, 15}}}}, {{9, 15}});
  }

  std::int64_t episode = 0;
  script::ScriptEpisode stored;
  screenplay::SourceMapping mapping;
  std::vector<script::SourcePart> parts;
};

TEST_F(SceneReanchor, EverythingTheEpisodeKeepsOfItsSourceMovesWithTheEdit) {
  // The rewrite runs on its own connection and the checks read through `draft`, so they see only
  // what was really committed.
  auto run_conn = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(run_conn);
  const std::int64_t snapshots = int_of(draft, "SELECT count(*) FROM snapshots");
  ASSERT_TRUE(rewrite_episode_scene(*run_conn, stored, kNew, mapping, rewritten(), parts))
      << "rewrite";
  auto after = script::load_script_episode(draft, episode);
  ASSERT_TRUE(after) << after.error().debug();
  ASSERT_EQ(after->scenes.size(), 2u);
  // The first scene was not rewritten, yet its range and its block's range move from 0–5 to 3–8;
  // left alone they would point at the new opening line.
  EXPECT_EQ(after->scenes[0].source, (script::SourceRange{3, 8}));
  EXPECT_EQ(after->scenes[0].blocks[0].source, (script::SourceRange{3, 8}));
  EXPECT_EQ(after->scenes[1].blocks[0].text, "乙：走吧！");
  // Ordering takes in the whole episode: 甲 is in both scenes and 乙 in one, so 甲 leads although the
  // new scene named 乙 first.
  EXPECT_EQ(after->scenes[1].cast, (std::vector<CastRef>{"甲", "乙"}));
  EXPECT_EQ(after->source_snapshot, kNew);
  // Start and end both move by three, from 0–12 to 3–15. The added line stays outside the
  // episode's range, while the snapshot and its hash cover the whole new text.
  EXPECT_EQ(after->source_range, (std::pair<std::uint64_t, std::uint64_t>{3, 15}));
  EXPECT_EQ(text_of(draft, "SELECT source_hash FROM script_adaptations WHERE chapter_id=" +
                               std::to_string(episode)),
            text::text_fingerprint(kNew));
  EXPECT_EQ(text_of(draft,
                    "SELECT json_extract(source_parts,'$[0].body.end') FROM script_sources "
                    "WHERE chapter_id=" +
                        std::to_string(episode)),
            "16");
  // The old text is kept; every kept state's heading range now points at
  // the new text and carries the hash of the passage it stood for.
  EXPECT_EQ(int_of(draft, "SELECT count(*) FROM snapshots"), snapshots + 1);
  std::vector<std::string> kept;
  ASSERT_TRUE(db::for_each_row(draft, "SELECT script_lines FROM snapshots ORDER BY id",
                               [&](const db::Statement& r) { kept.push_back(r.text(0)); }));
  // Covers the manual snapshot and the one the rewrite has just added. The heading range 3–8 takes
  // in the closing full stop, whereas the expected hash is the one for the passage without it.
  for (const auto& text : kept) {
    auto lines = script::parse_script_lines(text);
    ASSERT_TRUE(lines) << text;
    const auto& heading = lines->front();
    EXPECT_EQ(heading.src, (std::pair<std::uint64_t, std::uint64_t>{3, 8})) << text;
    EXPECT_EQ(heading.ph, text::text_fingerprint("甲在院中")) << text;
  }
}

TEST_F(SceneReanchor, AFailedRewriteLeavesTheEpisodeAsItWas) {
  // Packs chapter, adaptation, source row and all snapshots into one string, so a partial write in
  // any of these tables, or an extra snapshot, makes the final comparison fail.
  const std::string before =
      text_of(draft,
              "SELECT json_array(c.content,c.script_lines,a.source_snapshot,a.source_hash,"
              "a.source_start_offset,s.source_parts,(SELECT group_concat(script_lines) FROM "
              "snapshots)) FROM chapters c JOIN script_adaptations a ON a.chapter_id=c.id JOIN "
              "script_sources s ON s.chapter_id=c.id WHERE c.id=" +
                  std::to_string(episode));
  // The chapter is deleted between the load and the write.
  testing::exec_ok(
      draft, "UPDATE chapters SET deleted_at='2026-01-01' WHERE id=" + std::to_string(episode));
  auto failed = rewrite_episode_scene(draft, stored, kNew, mapping, rewritten(), parts);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::chapter_not_found());
  // The rewrite ran on this very connection. A transaction left open would take in the statements
  // that follow and hold on to the half-done changes.
  EXPECT_FALSE(draft.in_transaction());
  testing::exec_ok(draft, "UPDATE chapters SET deleted_at=NULL");
  EXPECT_EQ(text_of(draft,
                    "SELECT json_array(c.content,c.script_lines,a.source_snapshot,"
                    "a.source_hash,a.source_start_offset,s.source_parts,(SELECT "
                    "group_concat(script_lines) FROM snapshots)) FROM chapters c JOIN "
                    "script_adaptations a ON a.chapter_id=c.id JOIN script_sources s ON "
                    "s.chapter_id=c.id WHERE c.id=" +
                        std::to_string(episode)),
            before);
}

TEST_F(SceneReanchor, AnUnchangedSourceLeavesTheKeptStatesAlone) {
  const std::string kept = text_of(draft, "SELECT group_concat(script_lines,'|') FROM snapshots");
  auto unchanged = screenplay::map_scene_sources(
      {stored.source_chapter_id, stored.source_range, stored.source_snapshot, std::nullopt},
      stored.scenes, screenplay::FoundSource{"第一章", std::string(kOld), {}, {}}, true);
  Scene again = rewritten();
  // The source is unchanged here, so the block goes back to its place in the old text, 6 to 12.
  again.blocks[0].source = script::SourceRange{6, 12};
  ASSERT_TRUE(rewrite_episode_scene(draft, stored, kOld, unchanged, again, {}));
  // Limited to the manual snapshot, so that one taken by the rewrite itself does not enter the
  // comparison.
  EXPECT_EQ(text_of(draft,
                    "SELECT group_concat(script_lines,'|') FROM snapshots WHERE "
                    "reason='manual'"),
            kept);
  // With no parts passed in, the column stays NULL instead of holding an empty list.
  EXPECT_EQ(text_of(draft, "SELECT source_parts IS NULL FROM script_sources WHERE chapter_id=" +
                               std::to_string(episode)),
            "1");
}

}  // namespace
}  // namespace scene_write_test
}  // namespace quillstead::convert
