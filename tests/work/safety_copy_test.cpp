// The safety copies a book takes of itself: the file's pages as they stand,
// and a copy that cannot be finished leaving nothing a restore could take.
#include "work/safety_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_limits.h"
#include "support/fixture_book.h"
#include "work/connection.h"

namespace quillstead::work {
namespace safety_copy_test {
namespace {

namespace fs = std::filesystem;

std::int64_t pragma_of(db::Connection& conn, const std::string& name) {
  auto v = db::query_int64(conn, "PRAGMA " + name);
  EXPECT_TRUE(v && *v) << name;
  return v && *v ? **v : -1;
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::ranges::sort(out);
  return out;
}

class SafetyCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = testing::make_book(book);
    ASSERT_TRUE(conn);
    // Chapters written and then deleted leave free pages behind.
    testing::exec_ok(conn,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                     "INSERT INTO chapters (volume_id, title, sort, content, word_count, draft_id) "
                     "SELECT (SELECT id FROM volumes LIMIT 1), '章' || i, 100 + i, "
                     "printf('%.*c', 3000, '山'), 3000, 1 FROM n");
    testing::exec_ok(conn, "DELETE FROM chapters WHERE sort > 130");
  }

  testing::TempDir dir;
  fs::path book = dir.path() / "长夜.dirad";
  fs::path root = dir.path() / "备份";
  db::Connection conn;
};

TEST_F(SafetyCopy, HoldsTheFilesPagesAsTheyStand) {
  const auto free_pages = pragma_of(conn, "freelist_count");
  ASSERT_GT(free_pages, 0);
  auto copy = safety_backup(conn, book, root, "转换前");
  ASSERT_TRUE(copy) << copy.error().debug();

  auto opened = open_work_readonly(*copy);
  ASSERT_TRUE(opened) << opened.error().debug();
  EXPECT_EQ(testing::work_id_of(*opened), testing::work_id_of(conn));
  auto check = db::query_text(*opened, "PRAGMA integrity_check");
  ASSERT_TRUE(check && *check);
  EXPECT_EQ(**check, "ok");
  EXPECT_EQ(pragma_of(*opened, "freelist_count"), free_pages);
  const auto page_size = pragma_of(conn, "page_size");
  ASSERT_EQ(pragma_of(*opened, "page_count"), pragma_of(conn, "page_count"));
  // Past the first page, whose header counts the copy's own commit, every
  // page is the book's byte for byte.
  const auto original = testing::file_bytes(book);
  const auto copied = testing::file_bytes(*copy);
  ASSERT_EQ(copied.size(), original.size());
  EXPECT_TRUE(copied.compare(page_size, std::string::npos, original, page_size) == 0);
}

TEST_F(SafetyCopy, ACopyCutShortLeavesTheOlderCopyAndNothingOfItself) {
  auto older = safety_backup(conn, book, root, "转换前");
  ASSERT_TRUE(older) << older.error().debug();
  const auto folder = older->parent_path();
  const auto listed = files_in(folder);
  const auto older_bytes = testing::file_bytes(*older);
  ASSERT_GT(fs::file_size(book), 8 * 4096u);
  {
    testing::FileSizeLimit limit(8 * 4096);
    auto cut = safety_backup(conn, book, root, "转换前");
    EXPECT_FALSE(cut);
  }
  EXPECT_EQ(files_in(folder), listed);
  EXPECT_TRUE(testing::file_bytes(*older) == older_bytes);

  // The book's connection is unharmed: the next copy is whole.
  auto next = safety_backup(conn, book, root, "转换前");
  ASSERT_TRUE(next) << next.error().debug();
  EXPECT_EQ(fs::file_size(*next), fs::file_size(book));
}

}  // namespace
}  // namespace safety_copy_test
}  // namespace quillstead::work
