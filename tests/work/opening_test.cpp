// Which main file a chosen path belongs to.
#include "work/opening.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;

class Identify : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path book = dir.path() / "甲.dirad";
  std::string work_id;
  void SetUp() override {
    auto conn = testing::make_book(book);
    work_id = testing::work_id_of(conn);
  }
};

TEST_F(Identify, MainFileIsItself) { EXPECT_EQ(*identify_book_file(book), book); }

TEST_F(Identify, CompanionInItsFolderPointsToTheBookBesideIt) {
  fs::path draft = dir.path() / "甲.稿件" / "一.dirad";
  testing::make_companion(draft, work_id, "2");
  EXPECT_EQ(*identify_book_file(draft), book);
}

TEST_F(Identify, RenamedFolderIsSearchedThenAmbiguityRefused) {
  fs::path draft = dir.path() / "改名" / "一.dirad";
  testing::make_companion(draft, work_id, "2");
  EXPECT_EQ(*identify_book_file(draft), book);

  // A plain copy of the book one level up makes two candidates.
  fs::copy_file(book, dir.path() / "副本.dirad");
  auto two = identify_book_file(draft);
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().text(), "请打开这份剧本稿对应的作品主文件");
}

TEST_F(Identify, CapitalExtensionIsNotSearched) {
  fs::path draft = dir.path() / "改名" / "一.dirad";
  testing::make_companion(draft, work_id, "2");
  fs::rename(book, dir.path() / "甲.DIRAD");
  EXPECT_EQ(identify_book_file(draft).error().text(), "请打开这份剧本稿对应的作品主文件");
}

TEST_F(Identify, BadChoices) {
  fs::path missing = dir.path() / "无.dirad";
  EXPECT_EQ(identify_book_file(missing).error(), AppError::not_found(missing.string()));
  EXPECT_EQ(identify_book_file(dir.path()).error().kind(), AppError::Kind::NotFound);
  fs::path text = dir.path() / "文.dirad";
  testing::write_bytes(text, "not a book");
  EXPECT_EQ(identify_book_file(text).error().kind(), AppError::Kind::NotABook);
  fs::path orphan = dir.path() / "孤.dirad";
  {
    auto conn = testing::make_book(orphan);
    testing::exec_ok(conn,
                     "DELETE FROM meta WHERE key='work_id'; INSERT INTO meta(key,value) "
                     "VALUES('draft_id','2');");
  }
  EXPECT_EQ(identify_book_file(orphan).error().text(), "作品缺少识别信息");
}

}  // namespace
}  // namespace quillstead::work
