// Which main file a chosen path belongs to.
#include "work/opening.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so each one gets its own folder and one fresh
// book. dir has to stay declared before book: members initialise in that order, and book takes its
// path from dir.
class Identify : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path book = dir.path() / "甲.dirad";
  std::string work_id;
  void SetUp() override {
    // The connection is local to SetUp, so the fixture itself holds none while a test copies or
    // renames the file.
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
  // The copy carries the same work_id as the book, so the id cannot tell which of the two the
  // draft belongs to, and the call must refuse instead of picking one.
  auto two = identify_book_file(draft);
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(two.error().text(), "请打开这份剧本稿对应的作品主文件");
}

TEST_F(Identify, CapitalExtensionIsNotSearched) {
  fs::path draft = dir.path() / "改名" / "一.dirad";
  testing::make_companion(draft, work_id, "2");
  // After the rename the folder above the draft holds no file ending in lowercase .dirad. Finding
  // no candidate gives the same message as finding two.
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
  // The orphan has a draft_id but no work_id, so it is a readable book file with nothing to match
  // a main file by.
  fs::path orphan = dir.path() / "孤.dirad";
  {
    auto conn = testing::make_book(orphan);
    testing::exec_ok(conn,
                     "DELETE FROM meta WHERE key='work_id'; INSERT INTO meta(key,value) "
                     "VALUES('draft_id','2');");
  }
  EXPECT_EQ(identify_book_file(orphan).error().text(), "作品缺少识别信息");
}

// An open goes on with the connection that found a main file; any other
// path gets the careful look's own answer.
TEST_F(Identify, FindingTheBookToOpen) {
  auto found = find_book_to_open(book);
  ASSERT_TRUE(found.has_value()) << found.error().debug();
  EXPECT_EQ(found->main, book);
  ASSERT_TRUE(found->conn.has_value());
  EXPECT_EQ(read_meta(*found->conn, "work_id")->value_or(""), work_id);
  // Dropped here so that the book is not still held through found while the draft is looked up.
  found->conn.reset();

  fs::path draft = dir.path() / "甲.稿件" / "一.dirad";
  testing::make_companion(draft, work_id, "2");
  found = find_book_to_open(draft);
  ASSERT_TRUE(found.has_value()) << found.error().debug();
  EXPECT_EQ(found->main, book);
  // For a companion the answer names the book but brings no connection, so a caller must check
  // conn before reading from it.
  EXPECT_FALSE(found->conn.has_value());

  fs::path text = dir.path() / "文.dirad";
  testing::write_bytes(text, "not a book");
  fs::path orphan = dir.path() / "孤.dirad";
  {
    auto conn = testing::make_book(orphan);
    testing::exec_ok(conn,
                     "DELETE FROM meta WHERE key='work_id'; INSERT INTO meta(key,value) "
                     "VALUES('draft_id','2');");
  }
  for (const fs::path& bad : {dir.path() / "无.dirad", dir.path(), text, orphan}) {
    auto careful = identify_book_file(bad);
    auto quick = find_book_to_open(bad);
    // error() may be read only when there is no value, so both failures are asserted before the
    // two errors are compared.
    ASSERT_FALSE(careful.has_value()) << bad;
    ASSERT_FALSE(quick.has_value()) << bad;
    EXPECT_EQ(quick.error(), careful.error()) << bad;
  }
}

}  // namespace
}  // namespace quillstead::work
