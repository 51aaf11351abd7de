/*
 * Checks how the source ranges stored with a script's scenes are carried onto the current text of
 * their chapter, and which scenes are then reported stale. The helpers build a stored snapshot,
 * scenes with ranges into it, and the text found now; map_scene_sources compares them and returns
 * a status, mapped ranges and stale ids. A last test covers span_has_letters on its own.
 */
#include "script/scene_sources.h"

#include <gtest/gtest.h>

#include "text/hash.h"
#include "text/text_delta.h"

namespace quillstead::script {
namespace scene_sources_test {
namespace {

using writing::Block;
using writing::BlockType;
using writing::Scene;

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

// Nine UTF-16 units: the first sentence is 0..4, the line break is unit 4, and the second sentence
// is 5..9. The scenes' ranges below rely on these positions.
constexpr std::string_view kSnapshot = "甲乙丙。\n丁戊己。";

StoredSource stored(std::optional<Utf16Range> range = std::nullopt) {
  return {7, range, std::string(kSnapshot), std::nullopt};
}

FoundSource found(std::string text) { return {"第一章", std::move(text), {}, {}}; }

TEST(MapSceneSources, AnUnchangedSourceIsFreshWithTheStoredSpans) {
  // Both blocks of scene a have the same range, so they share one anchor, keyed by the stored
  // start and end as "0:2".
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

TEST(MapSceneSources, PunctuationEditsLeaveItFresh) {
  const std::vector scenes = {scene("a", {0, 4}), scene("b", {5, 9})};
  const auto m = map_scene_sources(stored(), scenes, found("甲乙丙！\n丁戊己……"), true);
  EXPECT_EQ(m.status, "fresh");
  EXPECT_TRUE(m.stale_scene_ids.empty());
}

TEST(MapSceneSources, TextWrittenBetweenScenesJoinsTheEarlierOne) {
  const std::vector scenes = {scene("b", {5, 9}), scene("a", {0, 4})};
  // The inserted line with its break fills units 5 to 10, so b now starts at 11 and a is stretched
  // from 4 to 11 to meet it. The scenes are passed with b first, so the earlier one is found by
  // position and not by list order.
  const auto m = map_scene_sources(stored(), scenes, found("甲乙丙。\n插入一句。\n丁戊己。"), true);
  EXPECT_EQ(m.scenes.at("a"), (Utf16Range{0, 11}));
  EXPECT_EQ(m.scenes.at("b"), (Utf16Range{11, 15}));
  EXPECT_EQ(m.stale_scene_ids, std::vector<std::string>{"a"});
  EXPECT_EQ(m.status, "stale");
}

TEST(MapSceneSources, AStoredProseHashDecidesForItsScene) {
  // The hash is taken over letters and digits alone, so it must be built from the text with its
  // punctuation removed to match.
  const std::string fresh_hash = text::text_fingerprint(text::keep_alphanumeric("丁戊己。"));
  const std::vector scenes = {scene("a", {0, 4}, "0000000000000000"),
                              scene("b", {5, 9}, fresh_hash)};
  // The edit to a changes punctuation alone, which would leave it fresh without a stored hash, as
  // in the test above. Here its hash does not match, and that decides.
  const auto m = map_scene_sources(stored(), scenes, found("甲乙丙！\n丁戊己。"), true);
  EXPECT_EQ(m.stale_scene_ids, std::vector<std::string>{"a"});
  EXPECT_EQ(m.status, "stale");
}

TEST(MapSceneSources, WithoutACurrentSource) {
  const std::vector scenes = {scene("a", {0, 4}, "0000000000000000")};
  // With no current text the stored ranges and snapshot are returned unchanged, and no scene is
  // called stale even though a carries a hash. The last argument separates "deleted" from
  // "missing" as long as a chapter id is stored.
  const auto deleted = map_scene_sources(stored(Utf16Range{0, 9}), scenes, std::nullopt, true);
  EXPECT_EQ(deleted.status, "deleted");
  EXPECT_EQ(deleted.title, std::nullopt);
  EXPECT_TRUE(deleted.stale_scene_ids.empty());
  EXPECT_EQ(deleted.scenes.at("a"), (Utf16Range{0, 4}));
  EXPECT_EQ(deleted.text, kSnapshot);

  EXPECT_EQ(map_scene_sources(stored(), scenes, std::nullopt, false).status, "missing");
  auto no_chapter = stored();
  no_chapter.chapter_id.reset();
  EXPECT_EQ(map_scene_sources(no_chapter, scenes, std::nullopt, false).status, "deleted");

  auto detached = stored();
  detached.detached = {{"长河", ""}};
  const auto d = map_scene_sources(detached, scenes, std::nullopt, false);
  EXPECT_EQ(d.status, "detached");
  // The detached record's empty title is reported as no title.
  EXPECT_EQ(d.title, std::nullopt);
  EXPECT_EQ(d.detached_work, "长河");
}

TEST(SpanHasLetters, OnlyWithinAFittingRange) {
  EXPECT_TRUE(span_has_letters("。a", 0, 2));
  EXPECT_FALSE(span_has_letters("。\n！", 0, 3));
  // A range past the end, or one starting between the halves of a surrogate pair as below, gives
  // false and not an error.
  EXPECT_FALSE(span_has_letters("ab", 1, 5));
  EXPECT_FALSE(span_has_letters("a😀", 2, 3));
}

}  // namespace
}  // namespace scene_sources_test
}  // namespace quillstead::script
