// Creating and importing new book files through the real schema.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/connection.h"
#include "work/new_book.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> rows(db::Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st.has_value()) << sql;
  while (*st->step()) {
    std::string row;
    for (int i = 0; i < st->column_count(); ++i) row += (i ? "|" : "") + st->optional_text(i).value_or("NULL");
    out.push_back(row);
  }
  return out;
}

TEST(NewBook, NovelStartsWithOneVolumeAndChapter) {
  TempDir dir;
  fs::path path = dir.path() / "长夜.dirad";
  auto conn = testing::make_book(path, " \t长夜\u3000 ");
  EXPECT_EQ(read_meta(conn, "title")->value(), "长夜");
  EXPECT_EQ(db::query_int64(conn, "PRAGMA application_id")->value_or(0), 1314278449);
  EXPECT_EQ(rows(conn, "SELECT title,sort,draft_id FROM volumes"), (std::vector<std::string>{"正文|0|1"}));
  EXPECT_EQ(rows(conn, "SELECT title,sort,draft_id,content,word_count FROM chapters"),
            (std::vector<std::string>{"第一章|0|1||0"}));
  EXPECT_TRUE(rows(conn, "SELECT * FROM settings WHERE key='current_draft_id'").empty());
  auto info = book_summary(conn, path);
  EXPECT_EQ(info->draft_id, 1);
  EXPECT_EQ(info->chapter_count, 1);

  // Each book draws its own colour seed, also under the same title.
  auto other = testing::make_book(dir.path() / "另.dirad", "长夜");
  EXPECT_NE(read_meta(conn, "story_weave_color_seed")->value(), read_meta(other, "story_weave_color_seed")->value());
}

TEST(NewBook, ScreenplayStartsInItsOwnDraft) {
  TempDir dir;
  auto conn = testing::make_book(dir.path() / "剧.dirad", "剧", true);
  EXPECT_EQ(rows(conn, "SELECT id,kind,title,format,fidelity,sort FROM drafts WHERE id<>1"),
            (std::vector<std::string>{"2|script|剧本|short_drama|balanced|1"}));
  EXPECT_EQ(rows(conn, "SELECT v.title,c.title,c.draft_id FROM chapters c JOIN volumes v ON v.id=c.volume_id"),
            (std::vector<std::string>{"剧本|第1集|2"}));
  EXPECT_EQ(rows(conn, "SELECT key,value FROM settings WHERE key LIKE '%draft_id' ORDER BY key"),
            (std::vector<std::string>{"current_draft_id|2", "recent_script_draft_id|2"}));
  EXPECT_EQ(book_summary(conn, dir.path() / "剧.dirad")->draft_id, 2);
}

TEST(NewBook, RefusalsTouchNothing) {
  TempDir dir;
  fs::path existing = dir.path() / "旧.dirad";
  testing::write_bytes(existing, "author's bytes");
  auto none = [](db::Connection&) -> std::expected<void, AppError> { return {}; };

  auto blank = create_new_book_file(dir.path() / "空.dirad", " \u3000\t\n", none);
  EXPECT_EQ(blank.error(), AppError::empty_title());
  auto taken = create_new_book_file(existing, "书", none);
  EXPECT_EQ(taken.error(), AppError::already_exists(existing.string()));
  EXPECT_EQ(taken.error().text(), "这个位置已经有同名文件了：" + existing.string());
  auto no_folder = create_new_book_file(dir.path() / "无" / "书.dirad", "书", none);
  EXPECT_EQ(no_folder.error().kind(), AppError::Kind::Io);
  auto unwritable = create_new_book_file("/proc/书.dirad", "书", none);
  EXPECT_EQ(unwritable.error().kind(), AppError::Kind::Io);

  EXPECT_EQ(testing::tree_of(dir.path()), (std::map<std::string, std::string>{{"旧.dirad", "author's bytes"}}));
}

TEST(NewBook, FailureAfterCreationRemovesFileAndJournal) {
  TempDir dir;
  fs::path path = dir.path() / "坏.dirad";
  auto failing = [](db::Connection& conn) -> std::expected<void, AppError> {
    // A journal exists while the transaction writes.
    (void)conn.exec("INSERT INTO volumes(title,sort) VALUES('x',0)");
    return std::unexpected(AppError::database("boom"));
  };
  auto made = create_new_book_file(path, "书", failing);
  EXPECT_EQ(made.error(), AppError::database("boom"));
  EXPECT_TRUE(testing::tree_of(dir.path()).empty());
}

TEST(ImportBook, WritesVolumesWithChaptersInOrder) {
  TempDir dir;
  fs::path path = dir.path() / "导入.dirad";
  std::vector<ImportVolume> volumes{
      {"A", {}},
      {"  ", {{"一", "a\r\nb\rc"}, {" ", "\n\n正文 内容\n\n"}}},
      {"C", {{"三", "x"}}},
  };
  auto made = create_new_book_file(path, "导入", [&](db::Connection& c) { return write_imported_volumes(volumes, c); });
  ASSERT_TRUE(made.has_value()) << made.error().debug();
  EXPECT_EQ(rows(made->conn, "SELECT title,sort FROM volumes ORDER BY sort"),
            (std::vector<std::string>{"正文|0", "C|1"}));
  EXPECT_EQ(rows(made->conn, "SELECT v.sort,c.title,c.sort,c.content,c.word_count FROM chapters c "
                             "JOIN volumes v ON v.id=c.volume_id ORDER BY v.sort,c.sort"),
            (std::vector<std::string>{"0|一|0|a\nb\nc|3", "0|无题|1|\n\n正文 内容\n\n|4", "1|三|0|x|1"}));
  EXPECT_TRUE(rows(made->conn, "SELECT * FROM settings WHERE key LIKE '%draft%'").empty());
}

}  // namespace
}  // namespace quillstead::work
