// Failures in the middle of two-file draft operations leave both files as
// they were.
#include "work/draft_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "chapters/insert_chapter.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/companion.h"
#include "work/connection.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;
using testing::make_book;
using testing::tree_of;

class DraftOps : public testing::FixtureBook {
 protected:
  DraftOps() : FixtureBook("长夜.dirad") {}
  fs::path& book_path = path;
  db::Connection& book = conn;
  std::int64_t drafts() {
    auto n = db::query_int64(book, "SELECT COUNT(*) FROM drafts");
    return n && *n ? **n : -1;
  }
};

TEST_F(DraftOps, CreationFailingBeforeItsCommitLeavesNoRowAndNoFile) {
  book.close();  // the bytes of the book file are compared, not through a cache
  auto before = tree_of(dir.path());
  auto conn = open_work_connection(book_path);
  ASSERT_TRUE(conn);
  bool saw_target = false;
  auto made = create_script_draft(*conn, book_path,
                                  {"甲", Fidelity::Balanced, &chapters::add_first_episode, {}},
                                  [&](const fs::path& target) -> std::expected<void, AppError> {
                                    saw_target = fs::is_regular_file(target);
                                    return std::unexpected(AppError::io("磁盘已满"));
                                  });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "读写文件时出错：磁盘已满");
  EXPECT_TRUE(saw_target);  // the companion was in place when the step failed
  EXPECT_FALSE(conn->in_transaction());
  conn->close();
  auto after = tree_of(dir.path());
  after.erase("长夜.稿件");  // the drafts folder may stay, empty
  EXPECT_EQ(after, before);
}

// Another connection is writing the file when the current draft is stored:
// the frame waits for that commit instead of failing half-way, after its
// first read, on the upgrade to a write lock.
TEST_F(DraftOps, StoringTheCurrentDraftWaitsForAnotherWriterOfTheFile) {
  auto other = db::Connection::open(book_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  exec_ok(*other, "BEGIN IMMEDIATE; UPDATE meta SET value = value WHERE key = 'title';");
  auto stored =
      std::async(std::launch::async, [&] { return commit_current_draft(book, book_path, 1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  exec_ok(*other, "COMMIT");
  auto state = stored.get();
  ASSERT_TRUE(state) << state.error().debug();
  EXPECT_FALSE(book.in_transaction());
}

TEST_F(DraftOps, RelinkNamesTheCopyAfreshWhenTheDefaultPlaceIsTaken) {
  exec_ok(book,
          "INSERT INTO drafts (id, kind, title, sort, file) VALUES (7, 'script', '七', 1, "
          "'旧.稿件/剧本稿-7.dirad')");
  std::string work_id = testing::work_id_of(book);
  fs::path picked = dir.path() / "picked.dirad";
  testing::make_companion(picked, work_id, "7");
  fs::create_directories(dir.path() / "长夜.稿件");
  testing::write_bytes(dir.path() / "长夜.稿件" / "剧本稿-7.dirad", "占位");
  auto state = relink_draft(book, book_path, 7, picked);
  ASSERT_TRUE(state) << state.error().debug();
  auto entry = draft_file_path(book, 7);
  ASSERT_TRUE(entry && *entry);
  EXPECT_TRUE(std::regex_match(**entry, std::regex("长夜\\.稿件/剧本稿-7-[0-9a-f]{10}\\.dirad")))
      << **entry;
  EXPECT_EQ(testing::file_bytes(dir.path() / "长夜.稿件" / "剧本稿-7.dirad"), "占位");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / **entry));
}

TEST_F(DraftOps, ScreenplayOnlyBookProtectsItsMainDraft) {
  fs::path script_path = dir.path() / "剧.dirad";
  auto script = make_book(script_path, "剧", true);
  // Draft 1 is not the main draft here and is not a screenplay draft.
  auto one = set_draft_deleted(script, script_path, 1, true);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().text(), "找不到可删除或恢复的剧本稿");
  auto main = set_draft_deleted(script, script_path, 2, true);
  ASSERT_FALSE(main);
  EXPECT_EQ(main.error().text(), "主稿不能删除");
}

TEST_F(DraftOps, RefusesWithoutWorkId) {
  exec_ok(book, "DELETE FROM meta WHERE key = 'work_id'");
  auto renamed = rename_draft(book, book_path, 1, " ");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().text(), "作品缺少识别信息");
  auto made = create_script_draft(book, book_path, {"甲", Fidelity::Balanced, {}, {}});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "作品缺少识别信息");
  EXPECT_EQ(drafts(), 1);
}

TEST_F(DraftOps, ProposesAFreeBookPathFromTheTitle) {
  struct Case {
    std::string title, name;
  } cases[] = {
      {" 第一季: 上/下? ", "第一季_ 上_下_.dirad"},
      {"终章. . ", "终章.dirad"},
      {"   ", "新作品.dirad"},
      {". .", "新作品.dirad"},
      {"a\x01"
       "b\u0085c<>|*\"\\",
       "a_b_c______.dirad"},
  };
  for (auto& c : cases)
    EXPECT_EQ(free_book_path_for(book_path, c.title), dir.path() / c.name) << c.title;
  testing::write_bytes(dir.path() / "新作品.dirad", "x");
  EXPECT_EQ(free_book_path_for(book_path, ""), dir.path() / "新作品 (2).dirad");
  testing::write_bytes(dir.path() / "新作品 (2).dirad", "x");
  EXPECT_EQ(free_book_path_for(book_path, ""), dir.path() / "新作品 (3).dirad");
  EXPECT_EQ(free_book_path_for(book_path, "长夜"),
            dir.path() / "长夜 (2).dirad");  // the book itself is taken
}

}  // namespace
}  // namespace quillstead::work
