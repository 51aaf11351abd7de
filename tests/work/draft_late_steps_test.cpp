// Steps of two-file draft operations that fail late: right before or after
// their commit. A failure before the commit leaves files and folders as they
// were; one after it never turns the committed change into a failure.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "chapters/insert_chapter.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_ops.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;
using testing::make_book;
using testing::tree_of;

class DraftLateSteps : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path book_path = dir.path() / "长夜.dirad";
  db::Connection book = make_book(book_path);

  std::string entries() {
    auto v = db::query_text(book,
                            "SELECT group_concat(id || '=' || file, ',') FROM "
                            "(SELECT id, file FROM drafts WHERE file IS NOT NULL ORDER BY id)");
    return v && *v ? **v : std::string("<none>");
  }
};

// DETACH refuses while a statement still reads the attached file; the commit
// before it has gone through, so the new draft is answered and kept.
TEST_F(DraftLateSteps, CreationAnswersItsDraftWhenOnlyTheDetachFails) {
  std::optional<db::Statement> reading;
  auto made = create_script_draft(book, book_path,
                                  {"甲", Fidelity::Balanced, &chapters::add_first_episode, {}},
                                  [&](const fs::path&) -> std::expected<void, AppError> {
                                    auto st = book.prepare("SELECT id FROM companion.drafts");
                                    if (!st) return std::unexpected(st.error());
                                    if (auto row = st->step(); !row || !*row)
                                      return std::unexpected(AppError::io("no row"));
                                    reading = std::move(*st);
                                    return {};
                                  });
  ASSERT_TRUE(reading.has_value());
  // The detach did fail: the companion is still attached until the reader ends.
  auto attached =
      db::query_text(book, "SELECT file FROM pragma_database_list WHERE name='companion'");
  ASSERT_TRUE(attached);
  EXPECT_TRUE(attached->has_value());
  reading.reset();
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_EQ(*made, 2);
  EXPECT_FALSE(book.in_transaction());
  EXPECT_EQ(entries(), "2=长夜.稿件/剧本稿-2.dirad");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "长夜.稿件" / "剧本稿-2.dirad"));
}

// The folder rename fails at the move (a folder of the new name appears
// between the check and the move) or at the commit after the move (another
// reader holds the book file): entries and folders end as they were.
TEST_F(DraftLateSteps, FolderRenameFailingAtTheMoveOrTheCommitChangesNothing) {
  std::string work_id = testing::work_id_of(book);
  fs::path old_folder = dir.path() / "旧名.稿件";
  testing::make_companion(old_folder / "剧本稿-2.dirad", work_id, "2");
  testing::make_companion(old_folder / "剧本稿-3.dirad", work_id, "3");
  exec_ok(book,
          "INSERT INTO drafts (id, kind, title, sort, file) VALUES "
          "(2, 'script', '二', 1, '旧名.稿件/剧本稿-2.dirad'),"
          "(3, 'script', '三', 2, '旧名.稿件/剧本稿-3.dirad')");
  fs::path new_folder = dir.path() / "长夜.稿件";
  std::optional<db::Connection> reader;

  struct Case {
    const char* name;
    BeforeFolderMoveHook hook;
    std::string error_start;
    bool new_folder_left;  // what the hook itself put there stays
  };
  std::vector<Case> cases;
  cases.push_back({"target appears",
                   [&](const fs::path& target) -> std::expected<void, AppError> {
                     fs::create_directory(target);
                     return {};
                   },
                   "读写文件时出错：", true});
  cases.push_back({"commit blocked",
                   [&](const fs::path&) -> std::expected<void, AppError> {
                     auto c = db::Connection::open(book_path, db::Connection::Mode::ReadOnly);
                     if (!c) return std::unexpected(c.error());
                     // A read transaction keeps the shared lock the commit must wait out.
                     if (auto r = c->exec("BEGIN; SELECT count(*) FROM drafts;"); !r)
                       return std::unexpected(r.error());
                     reader = std::move(*c);
                     return {};
                   },
                   "读写书籍文件时出错：", false});

  book.set_busy_timeout(50);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto files_before = tree_of(old_folder);
    std::string entries_before = entries();
    auto result = rebase_drafts_folder(book, book_path, c.hook);
    reader.reset();
    ASSERT_FALSE(result);
    EXPECT_FALSE(book.in_transaction());
    EXPECT_TRUE(result.error().text().starts_with(c.error_start)) << result.error().text();
    EXPECT_EQ(entries(), entries_before);
    EXPECT_EQ(tree_of(old_folder), files_before);
    EXPECT_EQ(fs::exists(new_folder), c.new_folder_left);
    if (c.new_folder_left) {
      EXPECT_TRUE(fs::is_empty(new_folder));
      fs::remove(new_folder);
    }
  }

  // With nothing in the way the same rename goes through.
  book.set_busy_timeout(5000);
  auto done = rebase_drafts_folder(book, book_path);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(entries(), "2=长夜.稿件/剧本稿-2.dirad,3=长夜.稿件/剧本稿-3.dirad");
  EXPECT_EQ(done->companion_folder, "长夜.稿件");
  EXPECT_FALSE(done->rename_folder_to.has_value());
  EXPECT_FALSE(fs::exists(old_folder));
}

}  // namespace
}  // namespace quillstead::work
