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
  EXPECT_EQ(first->sort, 0);
  EXPECT_EQ(book.text("SELECT title FROM volumes WHERE id = " + std::to_string(first->volume_id)),
            "剧本");
  EXPECT_EQ(book.text("SELECT script_lines FROM chapters WHERE id = " + std::to_string(first->id)),
            "[\"a\"]");
  // 第2集 is taken by hand, so the next default skips to 第3集.
  book.exec("INSERT INTO chapters (volume_id, draft_id, title, sort) VALUES (" +
            std::to_string(first->volume_id) + ", 2, '第2集', 5)");
  auto next = insert_chapter(book.conn, 2, std::nullopt);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->title, "第3集");
  EXPECT_EQ(next->sort, 6);
  EXPECT_EQ(next->volume_id, first->volume_id);
}

TEST(InsertChapter, NovelChaptersUseChineseNumeralsAndDeletedDraftsAreRefused) {
  StepBook book(51);
  auto novel = insert_chapter(book.conn, 1, std::nullopt);
  ASSERT_TRUE(novel.has_value());
  EXPECT_EQ(novel->title, "第一章");
  EXPECT_EQ(book.text("SELECT title FROM volumes"), "正文");
  EXPECT_EQ(book.int64("SELECT script_lines IS NULL FROM chapters"), 1);
  book.exec(
      "INSERT INTO drafts (id, kind, title, sort, deleted_at) VALUES (3, 'script', '旧', 2, 'x')");
  EXPECT_EQ(insert_chapter(book.conn, 3, std::nullopt).error(),
            AppError::script("找不到这份稿，它可能已被删除"));
}

}  // namespace
}  // namespace quillstead::chapters
