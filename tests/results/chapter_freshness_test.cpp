// Whether a chapter still holds the text a run analysed, on a real book:
// the one test every phase makes before it stores a result.
#include "results/chapter_freshness.h"

#include <gtest/gtest.h>

#include "changes_book.h"

namespace quillstead::ai::results {
namespace {

// Checks the comparison between a chapter as it stands and the text an analysis read, first for
// one chapter and then for a chosen set. load_chapter_with_ignore answers with a number: 0 when
// the result may be stored, 1 when the ignore mark stands against it, 2 when the text differs or
// the chapter is gone. current_chapter_ids applies such a comparison to a selection and keeps the
// chapters whose text still matches.
class ChapterFreshness : public ChangesBook {};

TEST_F(ChapterFreshness, AnswersByTextIgnoreMarkAndGeneration) {
  struct Case {
    const char* what;
    std::string content;      // the chapter now
    std::string ignored;      // the ignored version, "" for no ignore row
    std::int64_t generation;  // of the ignore row
    std::int64_t expected_generation;
    bool skip;
    int want;
  };
  const std::string analysed = "林照雪走进门。\n她笑了。";
  // Line breaks and punctuation do not count, so the second case is still 0. In the fourth the
  // text is unchanged and the ignored version is another one, but generation 2 against the
  // expected 1 is enough for 1.
  const Case cases[] = {
      {"unchanged", analysed, "", 1, 0, false, 0},
      {"only punctuation and breaks", "林照雪走进门，她笑了！", "", 1, 0, false, 0},
      {"a word changed", "林照雪走出门。\n她笑了。", "", 1, 0, false, 2},
      {"generation moved", analysed, "别的版本", 2, 1, false, 1},
      {"ignored version now", analysed, analysed, 1, 1, false, 1},
      {"ignored version, test skipped", analysed, analysed, 1, 1, true, 0},
  };
  for (const Case& c : cases) {
    chapter(1, c.content);
    // All cases reuse chapter 1, so the ignore row of the case before must not reach the next one.
    run("DELETE FROM ai_chapter_ignores");
    if (!c.ignored.empty())
      run("INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (1, ?1, " +
              std::to_string(c.generation) + ")",
          c.ignored);
    auto got = load_chapter_with_ignore(conn, 1, analysed, c.expected_generation, c.skip);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
}

TEST_F(ChapterFreshness, DeletedOrMissingChapterHasChanged) {
  chapter(1, "正文。");
  // The row and its text stay in the table; the deletion mark alone makes the answer 2.
  run("UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 1");
  EXPECT_EQ(load_chapter_with_ignore(conn, 1, "正文。", 0, false), 2);
  EXPECT_EQ(load_chapter_with_ignore(conn, 99, "正文。", 0, false), 2);
}

TEST_F(ChapterFreshness, CurrentChapterIdsKeepsOnlyUnchangedChosenChapters) {
  auto none = current_chapter_ids(conn, std::nullopt);
  ASSERT_TRUE(none);
  // The outer result says the call worked, the inner optional whether there is a filter at all.
  EXPECT_FALSE(*none);  // the whole book: no filter

  chapter(1, "甲。");
  chapter(2, "乙。");
  chapter(3, "丙。");
  auto read = [](const char* text) {
    return ChapterRead{std::make_shared<const std::string>(text), 0};
  };
  ChapterSelection chosen{{{1, read("甲")}, {2, read("乙变了")}, {3, read("丙")}}, "[1,2,3]"};
  auto got = current_chapter_ids(conn, chosen);
  ASSERT_TRUE(got && *got);
  // 甲 matches the stored 甲。 because the full stop does not count; chapter 2 has other letters and
  // drops out.
  EXPECT_EQ((*got)->ids_json, "[1,3]");
  EXPECT_EQ((*got)->ids, (std::set<std::int64_t>{1, 3}));

  ChapterSelection all_changed{{{1, read("不是甲")}, {2, read("不是乙")}}, "[1,2]"};
  got = current_chapter_ids(conn, all_changed);
  ASSERT_TRUE(got && *got);
  // An empty list is not the same as no filter: treating it as none would widen the work to the
  // whole book.
  EXPECT_EQ((*got)->ids_json, "[]");
}

}  // namespace
}  // namespace quillstead::ai::results
