/*
 * Checks how episodes are created in a script draft: their titles, the rows stored for the
 * chapter, its adaptation and its source, and the refusals. Each test prepares a job against the
 * fixture's books, runs the creation and reads the rows back as JSON text. The cases go from an
 * unplanned episode with most optional columns null, through a planned one with a range and
 * outline, to jobs that must store nothing.
 */
#include "convert/script_chapter.h"

#include <gtest/gtest.h>

#include "script/episode_plan.h"
#include "support/conversion_books.h"
#include "text/hash.h"

namespace quillstead::convert {
namespace script_chapter_test {
namespace {

using testing::int_of;
using testing::text_of;

// The number comes from the episode, never from the chapter, whose ordinal is cut off together
// with the space or colon after it. Chapter 第十二章：渡口 as episode 3 gives 第三集 · 渡口. When nothing is
// left, as with 第三章 or an empty name, the title is the number alone, without the dot. The cases
// 10, 12 and 21 cover the Chinese numerals around the tens.
TEST(EpisodeTitle, NumberAndChapterNameWithoutItsOrdinal) {
  const struct {
    std::uint32_t n;
    const char* name;
    const char* title;
  } cases[] = {
      {1, "第三章 雨夜", "第一集 · 雨夜"},
      {12, "第三章", "第十二集"},
      {10, "  雨夜 ", "第十集 · 雨夜"},
      {3, "第十二章：渡口", "第三集 · 渡口"},
      {21, "", "第二十一集"},
  };
  for (const auto& c : cases) EXPECT_EQ(episode_title(c.n, c.name), c.title) << c.name;
}

class ScriptChapter : public testing::ConversionBooks {
 protected:
  // The draft's one starting episode, emptied away: the next one is number 1.
  void without_starting_episode() {
    testing::exec_ok(draft, "DELETE FROM chapters WHERE draft_id=" + std::to_string(draft_id));
  }
  // Returns the columns as one JSON array, so a single comparison also tells null from an empty
  // string and a number from text.
  std::string row(std::int64_t episode, const std::string& columns, const std::string& table) {
    return text_of(draft, "SELECT json_array(" + columns + ") FROM " + table +
                              " WHERE chapter_id=" + std::to_string(episode));
  }
};

TEST_F(ScriptChapter, ANewEpisodeStartsGeneratingWithItsSource) {
  without_starting_episode();
  auto job = job_of(first_novel_chapter, "第三章 雨夜", "雨落。");
  job.fidelity = script::Fidelity::Cinematic;
  auto id = create_script_chapters(job, draft, draft_id);
  ASSERT_TRUE(id.has_value()) << id.error().debug();
  // With no chapter left, not even a deleted one, the place in the sort starts at 0. The
  // comparison inside the query yields 1 when the episode sits in the draft's lowest-numbered
  // volume.
  EXPECT_EQ(text_of(draft,
                    "SELECT json_array(title,sort,volume_id=(SELECT min(id) FROM volumes "
                    "WHERE draft_id=" +
                        std::to_string(draft_id) +
                        "),script_lines) FROM chapters WHERE id=" + std::to_string(*id)),
            R"(["第一集 · 雨夜",0,1,"[\"a\"]"])");
  // The novel chapter is no chapter of the draft file's own novel draft:
  // the adaptation keeps no link to it, the source row does.
  EXPECT_EQ(row(*id,
                "format,fidelity,source_chapter_id,source_hash,source_snapshot,status,"
                "source_start_offset,outline_json,pending_body_json",
                "script_adaptations"),
            R"(["short_drama","cinematic",null,")" + text::text_fingerprint("雨落。") +
                R"(","雨落。","generating",null,null,null])");
  EXPECT_EQ(row(*id, "source_draft_id,source_chapter_id,source_chapters_json,source_parts",
                "script_sources"),
            "[1," + std::to_string(first_novel_chapter) + ",null,null]");
  // Creating the episode also stores the job's fidelity in the draft's settings.
  EXPECT_EQ(text_of(draft, "SELECT value FROM settings WHERE key='script_conversion_fidelity'"),
            "cinematic");
}

TEST_F(ScriptChapter, APlannedEpisodeKeepsRangeOutlineAndPendingBody) {
  // A deleted episode still holds its place in the sort, not in the count.
  testing::exec_ok(draft, "UPDATE chapters SET deleted_at='2026-01-01', sort=4 WHERE draft_id=" +
                              std::to_string(draft_id));
  script::EpisodePlan plan;
  plan.from = {first_novel_chapter, 1};
  plan.to = {first_novel_chapter, 1};
  plan.event = "渡河";
  plan.scenes = {{"外", "渡口", "晨", 1, 1, {"甲"}, "过河", script::SceneAction::Keep}};
  // The text opens with a character outside the basic plane. Counted in characters, 乙渡河 is 3 to 6;
  // that first character takes two UTF-16 units, so the stored range is 4 to 7. Without it the two
  // counts would be equal and a missing conversion would go unseen.
  auto job = job_of(first_novel_chapter, "第一章", "𠀀甲\n乙渡河", plan);
  job.part_range = std::pair<std::uint64_t, std::uint64_t>{3, 6};  // characters: "乙渡河"
  job.source_parts = {{first_novel_chapter, "第一章", 0, 6, "h1"}};
  job.sync.emplace();
  auto id = create_script_chapters(job, draft, draft_id);
  ASSERT_TRUE(id.has_value()) << id.error().debug();
  EXPECT_EQ(text_of(draft, "SELECT title||'|'||sort FROM chapters WHERE id=" + std::to_string(*id)),
            "第一集|5");
  // UTF-16 units: the first character takes two.
  EXPECT_EQ(row(*id, "source_start_offset,source_end_offset,status", "script_adaptations"),
            R"([4,7,"generating"])");
  EXPECT_EQ(text_of(draft, "SELECT pending_body_json FROM script_adaptations WHERE chapter_id=" +
                               std::to_string(*id)),
            script::pending_plan_json(plan, true));
  EXPECT_EQ(text_of(draft,
                    "SELECT json_extract(outline_json,'$[0].location') FROM "
                    "script_adaptations WHERE chapter_id=" +
                        std::to_string(*id)),
            "渡口");
  // The chapter list is stored as text, so it appears as a quoted string inside the array. An
  // episode made without a plan has null there.
  EXPECT_EQ(
      row(*id, "source_chapters_json,json_extract(source_parts,'$[0].body.end')", "script_sources"),
      "[\"[" + std::to_string(first_novel_chapter) + "]\",6]");
}

// The same job is out of range in both cases, nine characters asked of a text with one. For the
// novel draft the message is about the draft, so that check comes before the range check.
TEST_F(ScriptChapter, RefusalsLeaveNoHalfMadeEpisode) {
  const std::int64_t before = int_of(draft, "SELECT count(*) FROM chapters");
  auto job = job_of(first_novel_chapter, "第一章", "短", script::EpisodePlan{});
  job.part_range = std::pair<std::uint64_t, std::uint64_t>{0, 9};  // past the text
  struct Case {
    const char* name;
    std::int64_t draft;
    const char* text;
  } cases[] = {
      {"a novel draft", 1, "请选择一份剧本稿"},
      {"a range outside the source", draft_id, "分集段号越界"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = commit_episode_chapters(job, draft, c.draft);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().text(), c.text);
    // The count was taken once before both cases, so anything the first refusal left behind would
    // also show in the second. Reading on the same connection would reveal rows of an unfinished
    // transaction too.
    EXPECT_EQ(int_of(draft, "SELECT count(*) FROM chapters"), before);
    EXPECT_EQ(int_of(draft, "SELECT count(*) FROM script_sources"), 0);
  }
}

}  // namespace
}  // namespace script_chapter_test
}  // namespace quillstead::convert
