/*
 * Checks the JSON answer that describes one screenplay episode and the novel text it came from.
 * Each test shapes rows in the draft database, loads the episode with load_episode_for_conversion
 * and serializes the view, then compares members of the parsed answer. An optional run slot adds
 * the state of a conversion in progress, which changes what the same rows answer.
 */
#include "convert/episode_answer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "convert/script_chapter.h"
#include "support/conversion_books.h"

namespace quillstead::convert {
namespace episode_answer_test {
namespace {

using nlohmann::json;
using testing::int_of;

class EpisodeAnswer : public testing::ConversionBooks {
 protected:
  // Takes the full path from rows to parsed JSON. It returns a value, so failures are reported
  // with EXPECT and yield JSON null. The view is moved into the serializer and cannot be used
  // again afterwards.
  json answer(std::int64_t episode, const work::ScriptRun* slot = nullptr) {
    auto view = load_episode_for_conversion(novel_path.string(), slot, draft, episode);
    EXPECT_TRUE(view) << (view ? "" : view.error().debug());
    if (!view) return nullptr;
    auto text = serialize_script_episode(std::move(*view));
    EXPECT_TRUE(text);
    return text ? json::parse(*text) : json(nullptr);
  }
  // Each call makes a new episode from the same first novel chapter, so two calls give two
  // episodes with a common source. A range is written straight into the adaptation row; without
  // one the row stays as create_script_chapters left it.
  std::int64_t converted(std::optional<std::pair<int, int>> range) {
    auto id = create_script_chapters(job_of(first_novel_chapter, "第一章", std::string(300, 'x')),
                                     draft, draft_id);
    EXPECT_TRUE(id);
    if (range)
      testing::exec_ok(draft, "UPDATE script_adaptations SET source_start_offset=" +
                                  std::to_string(range->first) +
                                  ",source_end_offset=" + std::to_string(range->second) +
                                  " WHERE chapter_id=" + std::to_string(*id));
    return *id;
  }
};

TEST_F(EpisodeAnswer, ABareEpisodeAnswersEveryMemberInOrder) {
  const std::int64_t first =
      int_of(draft, "SELECT id FROM live_chapters WHERE draft_id=" + std::to_string(draft_id));
  const json a = answer(first);
  EXPECT_EQ(a["status"], "ready");
  EXPECT_EQ(a["adapted"], false);
  EXPECT_TRUE(a["sourceBasis"].is_null());
  EXPECT_EQ(a["duplicateSource"], false);
  EXPECT_TRUE(a["architecture"].is_null());
  EXPECT_TRUE(a["progress"].is_null() && a["batch"].is_null() && a["conversion"].is_null());
  const json& source = a["source"];
  // These members are left out altogether, unlike sourceBasis or progress above, which are present
  // and null. A reader of the answer can tell the two apart.
  EXPECT_FALSE(source.contains("changedChapters") || source.contains("parts") ||
               source.contains("detachedWork"));
  EXPECT_EQ(source["staleSceneIds"], json::array());
  EXPECT_EQ(source["scenes"], json::object());
  EXPECT_EQ(source["anchors"], json::object());

  auto view = load_episode_for_conversion(novel_path.string(), nullptr, draft, first);
  ASSERT_TRUE(view);
  // The members in the answer's order (the parsed value sorts them).
  const std::string text = *serialize_script_episode(std::move(*view));
  std::size_t at = 0;
  for (const char* member :
       {"\"id\"", "\"draftId\"", "\"title\"", "\"fidelity\"", "\"status\"", "\"outline\"",
        "\"scenes\"", "\"source\"", "\"sourceBasis\"", "\"adapted\"", "\"progress\"", "\"batch\"",
        "\"message\"", "\"conversion\"", "\"duplicateSource\"", "\"architecture\""}) {
    // Each search starts at the previous match, so a member written too early is not found and
    // fails the test.
    const auto found = text.find(member, at);
    ASSERT_NE(found, std::string::npos) << member << " in " << text;
    at = found;
  }
}

TEST_F(EpisodeAnswer, OverlappingSourcesOfOneChapterAreDuplicates) {
  const struct {
    const char* name;
    std::optional<std::pair<int, int>> a, b;
    bool duplicate;
  } cases[] = {
      {"one without a range", std::nullopt, std::pair{0, 100}, true},
      {"touching ranges", std::pair{0, 100}, std::pair{100, 200}, false},
      {"overlapping ranges", std::pair{0, 101}, std::pair{100, 200}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Retires the episodes of the earlier cases. They come from the same novel chapter, and the
    // one without a range from the first case would make the touching ranges look like duplicates.
    testing::exec_ok(draft, "UPDATE chapters SET deleted_at='2026-01-01' WHERE draft_id=" +
                                std::to_string(draft_id));
    const std::int64_t a = converted(c.a);
    const std::int64_t b = converted(c.b);
    EXPECT_EQ(answer(a)["duplicateSource"], c.duplicate);
    EXPECT_EQ(answer(b)["duplicateSource"], c.duplicate);
  }
}

TEST_F(EpisodeAnswer, TheSourceBasisKeepsItsLeadingZero) {
  const std::int64_t episode = converted(std::nullopt);
  const std::string where = " WHERE chapter_id=" + std::to_string(episode);
  testing::exec_ok(draft, "UPDATE script_sources SET source_chapter_id=7" + where);
  // The basis is the source chapter id, set to 7 above, then a colon and 16 hexadecimal digits
  // that change with the snapshot. The second value begins with 0, which would be lost if the
  // number were printed without padding.
  for (const auto& [snapshot, basis] :
       {std::pair{"abc", "7:5d6e54b7833838b5"}, std::pair{"", "7:07ee9607b4b1baeb"}}) {
    testing::exec_ok(draft, std::string("UPDATE script_adaptations SET source_snapshot='") +
                                snapshot + "'" + where);
    const json a = answer(episode);
    EXPECT_EQ(a["sourceBasis"], basis);
    EXPECT_EQ(a["adapted"], true);  // a source chapter, whatever the snapshot
  }
  // A book file whose main draft is a screenplay holds no novel to read.
  auto view = load_episode_for_conversion(draft_path.string(), nullptr, draft, episode);
  // The load itself still succeeds; the unusable novel shows only in the source status.
  ASSERT_TRUE(view) << view.error().debug();
  EXPECT_EQ(view->source.status, "missing");
}

TEST_F(EpisodeAnswer, ARunningConversionShowsItsProgressOnItsOwnEpisodeOnly) {
  const std::int64_t busy = converted(std::nullopt);
  const std::int64_t other = converted(std::nullopt);
  // An undo record is saved first, so the null conversion checked during the run comes from the
  // run and not from a lack of records.
  script::ConversionUndo undo;
  undo.path = "/x";
  ASSERT_TRUE(script::save_conversion_undo(undo, draft));
  auto slot = running(std::make_shared<RunShared>(), std::nullopt);
  slot.run->current_episode = busy;
  slot.run->progress = {"scenes", 7, 1, 3};
  // The outcome names the other episode, so its message must appear there and stay null on the
  // busy one.
  slot.outcome = RunOutcome{true, other, "上次生成中断。", draft_id};
  const json a = answer(busy, &slot);
  EXPECT_EQ(a["progress"], json::parse(R"({"runId":7,"phase":"scenes","done":1,"total":3})"));
  EXPECT_EQ(a["batch"], json::parse(R"({"runId":7,"done":0,"total":3,"outlineOnly":false})"));
  EXPECT_TRUE(a["conversion"].is_null());
  // Both episodes come from the same chapter without a range, which would normally count as
  // duplicates. While the run is going on, the busy episode does not report it.
  EXPECT_FALSE(a["duplicateSource"]);
  EXPECT_TRUE(a["message"].is_null());
  const json b = answer(other, &slot);
  EXPECT_TRUE(b["progress"].is_null());
  EXPECT_EQ(b["message"], "上次生成中断。");
  // Settled, the undo record's summary comes back.
  slot.run.reset();
  EXPECT_EQ(answer(other, &slot)["conversion"]["canUndo"], false);
}

}  // namespace
}  // namespace episode_answer_test
}  // namespace quillstead::convert
