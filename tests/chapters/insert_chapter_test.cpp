/*
 * Runs insert_chapter on a fresh StepBook database for each test or table case and checks both the
 * returned chapter and the rows it wrote. The result depends on what the tables already hold: the
 * draft's kind and deletion mark, its volumes, the live and deleted chapters, and their arcs. So
 * each test first seeds rows with plain SQL, then inserts and reads back. Draft 1 comes with the
 * fixture; other drafts are added by hand.
 */
#include "chapters/insert_chapter.h"

#include <gtest/gtest.h>

#include "work/steps_fixture.h"

namespace quillstead::chapters {
namespace {

using work::steps_testing::StepBook;

TEST(InsertChapter, MakesTheDraftsVolumeAndTakesTheFirstFreeTitle) {
  StepBook book(51);
  book.exec("INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);");
  auto first = insert_chapter(book.conn, 2, std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().debug();
  EXPECT_EQ(first->title, "第1集");
  EXPECT_EQ(book.int64("SELECT sort FROM chapters WHERE id = " + std::to_string(first->id)), 0);
  // The draft had no volume before the call, so this one was made by it, under the draft's own
  // title.
  EXPECT_EQ(book.text("SELECT title FROM volumes WHERE id = " + std::to_string(*first->volume_id)),
            "剧本");
  EXPECT_EQ(
      book.int64("SELECT draft_id FROM volumes WHERE id = " + std::to_string(*first->volume_id)),
      2);
  // A new episode starts with one stored heading, marked hf 1 with 日 and 内, so it has a scene
  // before it has text.
  EXPECT_EQ(book.text("SELECT script_lines FROM chapters WHERE id = " + std::to_string(first->id)),
            R"([{"k":"h","sid":"scene-1","hf":1,"tm":"日","ie":"内"}])");
  ASSERT_TRUE(first->script_scenes.has_value());
  // The new episode has no text, so the scene's title is the slug alone, without a trailing space.
  EXPECT_EQ(*first->script_scenes, (std::vector<ScriptSceneRef>{{"scene-1", "日/内"}}));
  EXPECT_EQ(first->arc_id, std::nullopt);
  // 第2集 is taken by hand, so the next default skips to 第3集.
  book.exec("INSERT INTO chapters (volume_id, draft_id, title, sort) VALUES (" +
            std::to_string(*first->volume_id) + ", 2, '第2集', 5)");
  auto next = insert_chapter(book.conn, 2, std::nullopt);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->title, "第3集");
  // The sort is one past the largest in the volume, 5 + 1 = 6, not the number of chapters.
  EXPECT_EQ(book.int64("SELECT sort FROM chapters WHERE id = " + std::to_string(next->id)), 6);
  EXPECT_EQ(next->volume_id, first->volume_id);
}

TEST(InsertChapter, NovelChaptersUseChineseNumeralsAndDeletedDraftsAreRefused) {
  StepBook book(51);
  auto novel = insert_chapter(book.conn, 1, std::nullopt);
  ASSERT_TRUE(novel.has_value());
  EXPECT_EQ(novel->title, "第一章");
  EXPECT_EQ(book.text("SELECT title FROM volumes"), "正文");
  EXPECT_EQ(book.int64("SELECT sort FROM chapters"), 0);
  // A novel chapter stores NULL rather than an empty list; SQLite gives 1 for a true IS NULL.
  EXPECT_EQ(book.int64("SELECT script_lines IS NULL FROM chapters"), 1);
  // The dumped string is compared whole, so member order counts. A missing arc is written as null,
  // while a novel chapter has no scriptScenes member.
  EXPECT_EQ(
      catalogue_chapter_json(*novel).dump(),
      R"({"id":1,"volumeId":1,"title":"第一章","wordCount":0,"changeStatus":"new","arcId":null})");
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort, deleted_at) VALUES (3, 'script', '旧', 2, 'x')");
  // Draft 3 has a row with deleted_at set and draft 7 has no row; both give the same error.
  EXPECT_EQ(insert_chapter(book.conn, 3, std::nullopt).error(),
            AppError::script("找不到这份稿，它可能已被删除"));
  EXPECT_EQ(insert_chapter(book.conn, 7, std::nullopt).error(),
            AppError::script("找不到这份稿，它可能已被删除"));
}

// The default title counts the draft's live chapters and probes upwards;
// deleted chapters and other drafts' titles never block a title.
TEST(InsertChapter, DefaultTitleCases) {
  // Each tuple in rows is id, volume_id, title, sort, deleted_at. In the first case two live
  // chapters make the search start at 3; 第三章 is taken, so 第四章 is the answer. The deleted 第二章 of
  // the second case is not counted, which gives the same start.
  const struct {
    const char* rows;  // chapters of volume 1 (draft 1) and 2 (draft 2)
    std::int64_t draft;
    const char* want;
  } cases[] = {
      {"(1, 1, '第一章', 0, NULL), (2, 1, '第三章', 1, NULL)", 1, "第四章"},
      {"(1, 1, '第一章', 0, NULL), (2, 1, '第二章', 1, 'x'), (3, 1, '第三章', 2, NULL)", 1,
       "第四章"},
      {"(1, 1, '第二章', 0, 'x')", 1, "第一章"},
      {"(1, 2, '第一章', 0, NULL), (2, 2, '第二章', 0, NULL)", 1, "第一章"},
      {"(1, 2, '第1集', 0, NULL), (2, 2, '第2集', 1, NULL), (3, 2, '第3集', 2, NULL), "
       "(4, 2, '第4集', 3, NULL), (5, 2, '第5集', 4, NULL), (6, 2, '第6集', 5, NULL), "
       "(7, 2, '第7集', 6, NULL), (8, 2, '第8集', 7, NULL), (9, 2, '第9集', 8, NULL), "
       "(10, 2, '第10集', 9, NULL), (11, 2, '第11集', 10, NULL), (12, 2, '第12集', 11, NULL)",
       2, "第13集"},
  };
  for (const auto& c : cases) {
    StepBook book(51);
    // The chapters go in without a draft_id, so those of volume 1 keep the column's default. The
    // UPDATE hands those of volume 2 to draft 2.
    book.exec(std::string(R"sql(
      INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);
      INSERT INTO volumes (id, title, sort, draft_id) VALUES (1, '正文', 0, 1), (2, '剧本', 0, 2);
      INSERT INTO chapters (id, volume_id, title, sort, deleted_at) VALUES )sql") +
              c.rows + ";" + "UPDATE chapters SET draft_id = 2 WHERE volume_id = 2;");
    auto got = insert_chapter(book.conn, c.draft, std::nullopt);
    ASSERT_TRUE(got.has_value()) << c.rows;
    EXPECT_EQ(got->title, c.want) << c.rows;
    // Volume and draft ids are paired in this setup, so equality shows that the draft's existing
    // volume was used instead of a new one.
    EXPECT_EQ(got->volume_id, c.draft) << c.rows;
  }
}

TEST(InsertChapter, PlacesAfterEveryRowOfTheVolumeAndInheritsALiveArc) {
  StepBook book(51);
  book.exec(R"sql(
    INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧本', 1);
    INSERT INTO volumes (id, title, sort, draft_id) VALUES (1, '上', 0, 1), (2, '下', 1, 1),
      (3, '剧本', 0, 2);
    INSERT INTO arcs (id, parent_id, title) VALUES (1, NULL, '主线'), (2, 1, '支线'), (3, NULL, '别线');
    INSERT INTO chapters (id, volume_id, title, sort, arc_id, deleted_at) VALUES
      (1, 1, 'a', 0, 2, NULL), (2, 1, 'b', 9, 3, 'x'), (3, 2, 'c', 0, 2, NULL);
  )sql");
  auto got = insert_chapter(book.conn, 1, 1);
  ASSERT_TRUE(got.has_value());
  // The deleted chapter holds sort 9, so the new one goes to 10; the arc is
  // that of the last live chapter, not of the deleted one.
  EXPECT_EQ(book.int64("SELECT sort FROM chapters WHERE id = " + std::to_string(got->id)), 10);
  EXPECT_EQ(got->arc_id, 2);
  EXPECT_EQ(book.int64("SELECT arc_id FROM chapters WHERE id = " + std::to_string(got->id)), 2);
  book.exec("UPDATE arcs SET deleted_at = 'x' WHERE id = 1");
  // Chapter c, the last live one of volume 2, still points at arc 2, whose own row is not deleted.
  // Checking that row alone would wrongly pass the arc on.
  auto orphan = insert_chapter(book.conn, 1, 2);
  ASSERT_TRUE(orphan.has_value());
  EXPECT_EQ(orphan->arc_id, std::nullopt);  // the parent of arc 2 is gone
  // A volume of another draft, or none at all, is refused before any write.
  const auto before = book.int64("SELECT COUNT(*) FROM chapters");
  for (std::int64_t volume : {3, 99})
    EXPECT_EQ(insert_chapter(book.conn, 1, volume).error(), AppError::invalid_order());
  EXPECT_EQ(book.int64("SELECT COUNT(*) FROM chapters"), before);
}

}  // namespace
}  // namespace quillstead::chapters
