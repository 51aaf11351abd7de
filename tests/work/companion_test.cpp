// Finding, verifying and moving companion draft files.
#include "work/companion.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/connection.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The test makes no file under /书库, so the result has to come from the text of the path alone. It
// is joined to the folder the book lies in, not to the book file itself.
TEST(ResolveDraftPath, AcceptsOnlyFolderAndDiradName) {
  fs::path book = "/书库/甲.dirad";
  EXPECT_EQ(*resolve_draft_path(book, "甲.稿件/第一稿.dirad"),
            fs::path("/书库/甲.稿件/第一稿.dirad"));
  EXPECT_EQ(*resolve_draft_path(book, "甲.稿件\\第一稿.dirad"),
            fs::path("/书库/甲.稿件/第一稿.dirad"));
  // Each entry breaks a rule of its own: a drive letter or leading separator, no folder, one
  // folder too many, a dot folder, the extension in capitals, a name with nothing before .dirad,
  // another extension, nothing at all. A backslash is fine between folder and name but not in
  // front.
  for (const char* bad :
       {"C:\\甲.稿件\\a.dirad", "\\甲.稿件\\a.dirad", "/甲.稿件/a.dirad", "a.dirad", "x/y/a.dirad",
        "../a.dirad", "./a.dirad", "甲.稿件/a.DIRAD", "甲.稿件/.dirad", "甲.稿件/a.txt", ""}) {
    auto r = resolve_draft_path(book, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().text(), "作品中的稿件路径无效") << bad;
  }
}

TEST(StrictInt, SignAndDigitsOnly) {
  EXPECT_EQ(parse_strict_int64("7"), 7);
  EXPECT_EQ(parse_strict_int64("+7"), 7);
  EXPECT_EQ(parse_strict_int64("007"), 7);
  EXPECT_EQ(parse_strict_int64("-3"), -3);
  // The last entry has 20 digits while the largest 64-bit value, 9223372036854775807, has 19.
  // Overflow gives no value, not a clamped or wrapped one.
  for (const char* bad : {"", " 7", "7 ", "+", "-", "+-7", "7a", "99999999999999999999"})
    EXPECT_FALSE(parse_strict_int64(bad).has_value()) << bad;
}

class Companions : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path book = dir.path() / "甲.dirad";
  std::string work_id;
  void SetUp() override {
    // The connection closes when SetUp returns, so the tests find the book as a plain file that
    // nobody holds open.
    auto conn = testing::make_book(book);
    work_id = testing::work_id_of(conn);
    ASSERT_FALSE(work_id.empty());
  }
};

TEST_F(Companions, IdentityMatchesWorkAndDraft) {
  struct Case {
    const char* stored;
    bool matches_7;
  } cases[] = {{"7", true}, {"+7", true}, {"007", true}, {" 7", false}, {"8", false}};
  for (auto c : cases) {
    fs::path file = dir.path() / (std::string("c") + c.stored + ".dirad");
    testing::make_companion(file, work_id, c.stored);
    auto conn = open_work_readonly(file);
    ASSERT_TRUE(conn.has_value());
    EXPECT_EQ(read_draft_identity(*conn, work_id, 7), c.matches_7) << c.stored;
    // The draft number alone is not enough: with another work id even the stored forms that mean 7
    // are refused.
    EXPECT_FALSE(read_draft_identity(*conn, work_id + "x", 7));
  }
}

TEST_F(Companions, LocatedAtItsPlaceInTheDefaultFolderOrByTheSearch) {
  // Stored under another folder name, but lying in the default folder.
  testing::make_companion(dir.path() / "甲.稿件" / "第一稿.dirad", work_id, "2");
  auto found = locate_draft_file(book, "旧.稿件/第一稿.dirad", work_id, 2);
  ASSERT_TRUE(found.has_value()) << found.error().debug();
  EXPECT_EQ(*found, dir.path() / "甲.稿件" / "第一稿.dirad");

  // The folder was renamed: found by the search beside the book.
  fs::rename(dir.path() / "甲.稿件", dir.path() / "改名.稿件");
  // The stored path and the default folder are now the same place, and it is gone. Only the
  // identity inside the file can lead to it.
  found = locate_draft_file(book, "甲.稿件/第一稿.dirad", work_id, 2);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, dir.path() / "改名.稿件" / "第一稿.dirad");

  // A copy in a second such folder: neither is chosen.
  fs::create_directories(dir.path() / "副本.稿件");
  // The copy carries the same work id and draft number, so nothing tells the two apart. Taking
  // either could send later edits into the wrong file.
  fs::copy_file(*found, dir.path() / "副本.稿件" / "第一稿.dirad");
  found = locate_draft_file(book, "甲.稿件/第一稿.dirad", work_id, 2);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(), "找不到这份稿件文件《第一稿.dirad》，请在稿件菜单中找回它");
}

TEST_F(Companions, OpenedReadOnlyAndMarkedWithTheBook) {
  testing::make_companion(dir.path() / "甲.稿件" / "一.dirad", work_id, "2");
  auto main = open_work_readonly(book);
  ASSERT_TRUE(main.has_value());
  auto conn = open_draft_file(*main, book, {2, "甲.稿件/一.dirad"});
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();
  // The catalog table lives in the connection's temp schema, which can be written although the
  // draft file was opened read-only.
  EXPECT_EQ(db::query_text(*conn, "SELECT path FROM temp.biography_catalog")->value_or(""),
            book.string());
  EXPECT_FALSE(register_catalog_path(*conn, book).has_value());
}

TEST_F(Companions, MoveNeverReplacesAndCopyKeepsExistingCategories) {
  fs::path a = dir.path() / "a.dirad", b = dir.path() / "b.dirad";
  testing::write_bytes(a, "A");
  testing::write_bytes(b, "B");
  // A plain POSIX rename would silently replace b. The move has to fail instead, with both files
  // as they were.
  auto moved = move_draft_file(a, b);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(testing::file_bytes(a), "A");
  EXPECT_EQ(testing::file_bytes(b), "B");
  ASSERT_TRUE(move_draft_file(a, dir.path() / "c.dirad").has_value());
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(testing::file_bytes(dir.path() / "c.dirad"), "A");

  auto source = open_work_connection(book);
  fs::path other = dir.path() / "乙.dirad";
  auto target = testing::make_book(other);
  testing::exec_ok(*source,
                   "INSERT INTO custom_entity_types(sort,id,label) VALUES "
                   "(2,'custom:门派','门派'),(1,'custom:法宝','法宝')");
  testing::exec_ok(
      target, "INSERT INTO custom_entity_types(sort,id,label) VALUES (9,'custom:门派','门派')");
  // 法宝 is new to the target and comes with its sort of 1. 门派 is there already and keeps the
  // target's sort of 9, not the source's 2.
  ASSERT_TRUE(copy_custom_entity_types(*source, target).has_value());
  auto st = target.prepare("SELECT sort,id,label FROM custom_entity_types ORDER BY sort");
  std::vector<std::string> rows;
  while (*st->step()) rows.push_back(std::to_string(st->int64(0)) + st->text(1) + st->text(2));
  EXPECT_EQ(rows, (std::vector<std::string>{"1custom:法宝法宝", "9custom:门派门派"}));
}

}  // namespace
}  // namespace quillstead::work
