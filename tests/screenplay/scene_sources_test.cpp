/*
 * Checks how the scenes of an adapted episode are traced back to the present text of their source
 * chapter, and when they count as out of date. The first tests call the mapping directly with a
 * stored snapshot, scenes and the text found now. The fixture tests write the same facts to a
 * database, load the episode and map it, so they also cover how rows are read. Ranges are
 * half-open and count UTF-16 units, for the stored spans as well as the mapped ones.
 */
#include "screenplay/scene_sources.h"

#include <gtest/gtest.h>

#include "text/hash.h"
#include "text/text_delta.h"
#include "writing/chapter_fixtures.h"

namespace quillstead::screenplay {
namespace scene_sources_test {
namespace {

using script::Block;
using script::BlockType;
using script::Scene;

// The given block ranges are what anchors are built from; the text of the blocks is the same
// throughout.
Scene scene(std::string id, Utf16Range source, std::optional<std::string> hash = std::nullopt,
            std::vector<Utf16Range> blocks = {}) {
  Scene s;
  s.id = std::move(id);
  s.source = source;
  s.source_prose_hash = std::move(hash);
  for (const auto& b : blocks)
    s.blocks.push_back(Block{BlockType::Action, "动作", std::nullopt, b});
  return s;
}

// Nine UTF-16 units: the first sentence is 0 to 4, the line break is unit 4 and the second
// sentence is 5 to 9. The scene ranges below rely on this.
constexpr std::string_view kSnapshot = "甲乙丙。\n丁戊己。";

StoredSource stored(std::optional<Utf16Range> range = std::nullopt) {
  return {7, range, std::string(kSnapshot), std::nullopt};
}

FoundSource found(std::string text) { return {"第一章", std::move(text), {}, {}}; }

TEST(MapSceneSources, AnUnchangedSourceIsFreshWithTheStoredSpans) {
  // Two blocks share the range 0 to 2, and the mapping must give them one anchor, keyed "0:2".
  const std::vector scenes = {scene("a", {0, 4}, std::nullopt, {{0, 2}, {0, 2}}),
                              scene("b", {5, 9})};
  const auto m =
      map_scene_sources(stored(Utf16Range{0, 9}), scenes, found(std::string(kSnapshot)), true);
  EXPECT_EQ(m.status, "fresh");
  EXPECT_EQ(m.title, "第一章");
  EXPECT_EQ(m.selection, (Utf16Range{0, 9}));
  EXPECT_EQ(m.scenes, (std::map<std::string, Utf16Range>{{"a", {0, 4}}, {"b", {5, 9}}}));
  EXPECT_EQ(m.anchors, (std::map<std::string, Utf16Range>{{"0:2", {0, 2}}}));
  EXPECT_TRUE(m.stale_scene_ids.empty());
}

// Only letters count towards staleness: both sentences change their closing punctuation, yet
// neither scene is reported.
TEST(MapSceneSources, PunctuationEditsLeaveItFresh) {
  const std::vector scenes = {scene("a", {0, 4}), scene("b", {5, 9})};
  const auto m = map_scene_sources(stored(), scenes, found("甲乙丙！\n丁戊己……"), true);
  EXPECT_EQ(m.status, "fresh");
  EXPECT_TRUE(m.stale_scene_ids.empty());
}

TEST(MapSceneSources, TextWrittenBetweenScenesJoinsTheEarlierOne) {
  // The scenes are listed in reverse, so neighbours must be found by position in the text and not
  // by order in the list.
  const std::vector scenes = {scene("b", {5, 9}), scene("a", {0, 4})};
  const auto m = map_scene_sources(stored(), scenes, found("甲乙丙。\n插入一句。\n丁戊己。"), true);
  // The inserted sentence and its line break take six units. Scene b moves from 5..9 to 11..15,
  // and scene a grows from 0..4 up to the new start of b. Only a is stale, because only its span
  // gained letters.
  EXPECT_EQ(m.scenes.at("a"), (Utf16Range{0, 11}));
  EXPECT_EQ(m.scenes.at("b"), (Utf16Range{11, 15}));
  EXPECT_EQ(m.stale_scene_ids, std::vector<std::string>{"a"});
  EXPECT_EQ(m.status, "stale");
}

// A stored hash outranks the comparison with the snapshot. Scene a differs from the snapshot in
// punctuation alone, which would leave it fresh without a hash, but its stored hash does not
// match. The hash of scene b is taken over its letters only, as the mapping does.
TEST(MapSceneSources, AStoredProseHashDecidesForItsScene) {
  const std::string fresh_hash = text::text_fingerprint(text::keep_alphanumeric("丁戊己。"));
  const std::vector scenes = {scene("a", {0, 4}, "0000000000000000"),
                              scene("b", {5, 9}, fresh_hash)};
  const auto m = map_scene_sources(stored(), scenes, found("甲乙丙！\n丁戊己。"), true);
  EXPECT_EQ(m.stale_scene_ids, std::vector<std::string>{"a"});
  EXPECT_EQ(m.status, "stale");
}

TEST(MapSceneSources, WithoutACurrentSource) {
  const std::vector scenes = {scene("a", {0, 4}, "0000000000000000")};
  // With no current text there is nothing to compare, so no scene is stale even with a mismatched
  // hash. Stored spans and the snapshot are returned instead.
  const auto deleted = map_scene_sources(stored(Utf16Range{0, 9}), scenes, std::nullopt, true);
  EXPECT_EQ(deleted.status, "deleted");
  EXPECT_EQ(deleted.title, std::nullopt);
  EXPECT_TRUE(deleted.stale_scene_ids.empty());
  EXPECT_EQ(deleted.scenes.at("a"), (Utf16Range{0, 4}));
  EXPECT_EQ(deleted.text, kSnapshot);

  // The last argument separates the two outcomes: a source that was not found is "deleted" when it
  // is true and "missing" when it is false. An absent chapter id gives "deleted" in either case
  // shown next.
  EXPECT_EQ(map_scene_sources(stored(), scenes, std::nullopt, false).status, "missing");
  auto no_chapter = stored();
  no_chapter.chapter_id.reset();
  EXPECT_EQ(map_scene_sources(no_chapter, scenes, std::nullopt, false).status, "deleted");

  // Detached details take precedence: the same call without them gives "missing".
  auto detached = stored();
  detached.detached = {{"长河", ""}};
  const auto d = map_scene_sources(detached, scenes, std::nullopt, false);
  EXPECT_EQ(d.status, "detached");
  EXPECT_EQ(d.title, std::nullopt);
  EXPECT_EQ(d.detached_work, "长河");
}

// A range past the end is refused rather than clipped. The emoji takes units 1 and 2, so a range
// starting at 2 would split its surrogate pair and is refused as well.
TEST(SpanHasLetters, OnlyWithinAFittingRange) {
  EXPECT_TRUE(span_has_letters("。a", 0, 2));
  EXPECT_FALSE(span_has_letters("。\n！", 0, 3));
  EXPECT_FALSE(span_has_letters("ab", 1, 5));
  EXPECT_FALSE(span_has_letters("a😀", 2, 3));
}

class EpisodeSources : public testing::ChapterBook {
 protected:
  static std::string id(std::int64_t v) { return std::to_string(v); }
  // Both parameters are SQL value lists pasted into the statements, so callers supply their own
  // quotes and NULLs: three values for `adaptation`, two for `source`. The chapter is inserted
  // first because both rows refer to its id.
  std::int64_t episode(const std::string& adaptation, const std::string& source) {
    const auto draft = add_script_draft();
    const auto ch = add_chapter("城门", 2, draft, R"([{"k":"h","sid":"s1","src":[0,4]}])");
    testing::exec_ok(conn,
                     "INSERT INTO script_adaptations (chapter_id, source_snapshot, "
                     "source_start_offset, source_end_offset) VALUES (" +
                         id(ch) + ", " + adaptation + ")");
    testing::exec_ok(conn,
                     "INSERT INTO script_sources (chapter_id, source_draft_id, "
                     "source_chapter_id, source_parts) VALUES (" +
                         id(ch) + ", 1, " + source + ")");
    return ch;
  }
  SourceMapping mapped(std::int64_t ch, bool connected = true) {
    auto e = load_script_episode(conn, ch);
    EXPECT_TRUE(e) << e.error().debug();
    // Passing a null connection stands for a source that cannot be looked up, which the next test
    // expects to be "missing".
    auto m = map_episode_sources(*e, connected ? &conn : nullptr);
    // ASSERT macros need a void function, so a failed mapping is recorded here and an empty one
    // returned.
    EXPECT_TRUE(m) << m.error().debug();
    return m ? *m : SourceMapping{};
  }
};

TEST_F(EpisodeSources, ReadsTheSourceChapterAsItIsNow) {
  const auto novel = add_chapter("甲乙丙。\n丁戊己。", 6);
  const auto ep = episode("'甲乙丙。\n丁戊己。', 0, 9", std::to_string(novel) + ", NULL");
  EXPECT_EQ(mapped(ep).status, "fresh");
  EXPECT_EQ(mapped(ep, false).status, "missing");
  // The edit swaps one letter inside units 0 to 4, the span of s1, while the snapshot row stays as
  // it was. That difference is what makes the episode stale.
  testing::exec_ok(conn,
                   "UPDATE chapters SET content = '甲乙丁。\n丁戊己。' WHERE id = " + id(novel));
  const auto edited = mapped(ep);
  EXPECT_EQ(edited.status, "stale");
  EXPECT_EQ(edited.stale_scene_ids, std::vector<std::string>{"s1"});
  EXPECT_EQ(edited.text, "甲乙丁。\n丁戊己。");
  // The row stays in the table and its text still differs from the snapshot, but a set deleted_at
  // alone makes the source "deleted" and clears the stale list.
  testing::exec_ok(
      conn, "UPDATE chapters SET deleted_at = '2024-01-01T00:00:00Z' WHERE id = " + id(novel));
  const auto gone = mapped(ep);
  EXPECT_EQ(gone.status, "deleted");
  EXPECT_TRUE(gone.stale_scene_ids.empty());
}

TEST_F(EpisodeSources, JoinedPartsNameTheChaptersThatChanged) {
  const auto a = add_chapter("一", 1);
  const auto b = add_chapter("二", 1);
  // The title must equal the one stored in the part below, or the chapter would count as changed
  // from the start.
  testing::exec_ok(conn, "UPDATE chapters SET title = '旧题' WHERE id = " + id(b));
  const auto part = [&](std::int64_t ch, const char* title, const char* body) {
    return "{\"id\":" + id(ch) + ",\"title\":\"" + title +
           "\",\"body\":{\"start\":0,\"end\":1},\"hash\":\"" + text::text_fingerprint(body) + "\"}";
  };
  // A joined source has no single chapter id, only a JSON list of parts, each with its own title
  // and text hash.
  const auto ep = episode("'', NULL, NULL",
                          "NULL, '[" + part(a, "章", "一") + "," + part(b, "旧题", "二") + "]'");
  EXPECT_TRUE(mapped(ep).changed_chapters.empty());
  // Renaming is enough to report a chapter, though its text still matches its hash, and the report
  // uses the new title. The joined title is made of the first part's title and the number of
  // parts.
  testing::exec_ok(conn, "UPDATE chapters SET title = '新题' WHERE id = " + id(b));
  const auto m = mapped(ep);
  EXPECT_EQ(m.changed_chapters, std::vector<std::string>{"新题"});
  EXPECT_EQ(m.parts.size(), 2u);
  EXPECT_EQ(m.title, "章 等 2 章");
}

}  // namespace
}  // namespace scene_sources_test
}  // namespace quillstead::screenplay
