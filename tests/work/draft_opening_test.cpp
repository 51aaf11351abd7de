// Opening a book whose current draft lives in a companion file: the listing
// decides whether that file can be used, and the file is opened the way every
// draft switch opens it.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/drafts.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;

class OpeningCurrentDraft : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path book = dir.path() / "长夜.dirad";
  fs::path companion = dir.path() / "长夜.稿件" / "剧本稿-2.dirad";

  void SetUp() override {
    auto conn = testing::make_book(book);
    testing::make_companion(companion, testing::work_id_of(conn), "2");
    exec_ok(conn,
            "INSERT INTO drafts(id,kind,title,sort,file) VALUES(2,'script','第一稿',1,"
            "'长夜.稿件/剧本稿-2.dirad');"
            "INSERT INTO settings(key,value) VALUES('current_draft_id','2')");
    // The companion's own row missed a rename and a restore while it was away.
    auto c = db::Connection::open(companion, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    exec_ok(*c,
            "DELETE FROM drafts; INSERT INTO drafts(id,kind,title,sort,deleted_at) "
            "VALUES(2,'script','旧名',0,'2025-01-02 03:04:05')");
  }
  std::string companion_row() {
    auto c = db::Connection::open(companion, db::Connection::Mode::ReadOnly);
    auto v = db::query_text(*c, "SELECT title || '|' || coalesce(deleted_at, '-') FROM drafts");
    return v && *v ? **v : "<none>";
  }
};

TEST_F(OpeningCurrentDraft, FoundCompanionIsOpenedAndItsRowBroughtInLine) {
  auto opened = open_book_with_drafts(book, dir.path() / "backups");
  ASSERT_TRUE(opened) << opened.error().debug();
  EXPECT_EQ(opened->draft_id, 2);
  EXPECT_EQ(opened->draft_file, companion);
  opened->conn.close();
  EXPECT_EQ(companion_row(), "第一稿|-");
}

TEST_F(OpeningCurrentDraft, CompanionOfAnotherDraftIsNotUsed) {
  {
    auto c = db::Connection::open(companion, db::Connection::Mode::ReadWrite);
    exec_ok(*c, "UPDATE meta SET value='3' WHERE key='draft_id'");
  }
  auto opened = open_book_with_drafts(book, dir.path() / "backups");
  ASSERT_TRUE(opened) << opened.error().debug();
  EXPECT_EQ(opened->draft_id, 1);
  EXPECT_EQ(opened->draft_file, book);
  EXPECT_EQ(read_setting_int(opened->conn, "current_draft_id")->value_or(0), 1);
  opened->conn.close();
  EXPECT_EQ(companion_row(), "旧名|2025-01-02 03:04:05");  // never opened for work
}

}  // namespace
}  // namespace quillstead::work
