// Opening a book moves its inline screenplay drafts into companion files, all
// or nothing, after a safety copy.
#include "work/draft_split.h"

#include <gtest/gtest.h>

#include <regex>

#include "session/app_state.h"
#include "support/rows.h"
#include "support/running_app.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/drafts.h"
#include "work/paths.h"
#include "work/safety_copy.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;

// Shows NULL as ∅, so an expected row such as "2|∅" cannot be confused with one whose column holds
// an empty string.
std::vector<std::string> rows_of(db::Connection& conn, const std::string& sql) {
  return testing::rows_of(conn, sql, {.null = "∅"});
}

// Every regular file below `root`, relative; none when it does not exist.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overload does not throw, and the result is also empty when `root` is a regular
  // file. The FolderCannotBeMade case relies on this, because there a file sits where the folder
  // would go.
  if (!fs::is_directory(root, ec)) return out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  // Directory iteration has no guaranteed order, so the list is sorted before it is compared with
  // literal lists.
  std::sort(out.begin(), out.end());
  return out;
}

// The members are public because the `arrange` callbacks of FailureCase work on the fixture from
// outside. `dir` has to stay first: the paths after it are initialised from it, in declaration
// order.
class OpenWithDrafts : public ::testing::Test {
 public:
  testing::TempDir dir;
  fs::path book = dir.path() / "长夜.dirad";
  fs::path folder = dir.path() / "长夜.稿件";
  fs::path backups = dir.path() / "备份";
  std::string work_id;

  // A novel book made by the real creation code, holding screenplay drafts 2
  // (current, two episodes) and 3 (deleted) inline, as older books did.
  void make_novel_with_inline_drafts() {
    auto conn = testing::make_book(book);
    work_id = testing::work_id_of(conn);
    for (int i = 0; i < 2; ++i) {
      // Draft 1 already exists, so the two rounds are expected to give ids 2 and 3. The statements
      // after the loop and the tests themselves hard-code those numbers.
      auto id = insert_script_draft_row(conn, i == 0 ? "短剧" : "旧稿", 1);
      // A failed ASSERT leaves only this helper. The calling test goes on, though it is already
      // marked as failed.
      ASSERT_TRUE(id.has_value());
      auto n = std::to_string(*id);
      exec_ok(conn, "INSERT INTO volumes (title, sort, draft_id) VALUES ('剧本', 0, " + n + ")");
      // last_insert_rowid() is the volume inserted just above, so nothing may be inserted between
      // the two statements. The content ends in the draft number ("秘密台词2", "秘密台词3"), which lets a
      // test tell whose text ended up where.
      exec_ok(conn,
              "INSERT INTO chapters (volume_id, draft_id, title, sort, content) VALUES "
              "(last_insert_rowid(), " +
                  n + ", '第1集', 0, '秘密台词" + n + "')");
      // Here last_insert_rowid() is the first episode, and selecting from it reuses its volume_id.
      // The second episode has empty text, so an empty chapter has to survive the move as well.
      exec_ok(
          conn,
          "INSERT INTO chapters (volume_id, draft_id, title, sort, content) SELECT volume_id, " +
              n + ", '第2集', 1, '' FROM chapters WHERE id = last_insert_rowid()");
    }
    exec_ok(conn, "UPDATE drafts SET deleted_at = datetime('now') WHERE id = 3");
    // A distinct text for the novel lets a test check that it stays in the book file while the
    // screenplay text disappears.
    exec_ok(conn, "UPDATE chapters SET content = '小说正文' WHERE draft_id = 1");
    ASSERT_TRUE(write_current_draft(conn, 2).has_value());
  }

  // Snapshot for before-and-after comparisons, read through a connection of its own. The deletion
  // time is reduced to 0 or 1. If the book cannot be opened the snapshot is empty, but the EXPECT
  // has already failed the test; ASSERT cannot be used in a function that returns a value.
  std::vector<std::string> book_content() {
    auto conn = open_work_readonly(book);
    EXPECT_TRUE(conn.has_value());
    if (!conn) return {};
    return testing::dump_tables(
        *conn, {"SELECT id, kind, title, deleted_at IS NULL, file FROM drafts ORDER BY id",
                "SELECT id, draft_id, volume_id, title, content FROM chapters ORDER BY id"});
  }

  // Picks the copies by the label in their file name, so other files under `backups` do not count.
  // The names are relative to `backups` and must be joined to it before opening.
  std::vector<std::string> safety_copies() {
    std::vector<std::string> out;
    for (auto& f : files_below(backups))
      if (f.find(" 拆分前 ") != std::string::npos) out.push_back(f);
    return out;
  }
};

// In a screenplay-only book draft 2 is the primary draft, and it stays in the book file. With
// nothing to move, neither a safety copy nor a drafts folder may appear.
TEST_F(OpenWithDrafts, ScreenplayOnlyBookKeepsItsDraftInline) {
  { testing::make_book(book, "剧本书", true); }
  auto opened = open_book_with_drafts(book, backups);
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  EXPECT_EQ(opened->draft_id, 2);
  EXPECT_EQ(opened->draft_file, book);
  EXPECT_TRUE(safety_copies().empty());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(OpenWithDrafts, InlineDraftsMoveIntoCompanionFiles) {
  make_novel_with_inline_drafts();
  auto opened = open_book_with_drafts(book, backups);
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  EXPECT_EQ(opened->draft_id, 2);
  EXPECT_EQ(opened->draft_file, folder / "剧本稿-2.dirad");
  // The query has no draft filter: the connection handed back is on the companion, which must hold
  // the chapters of draft 2 alone.
  EXPECT_EQ(rows_of(opened->conn, "SELECT title, content FROM chapters ORDER BY sort"),
            (std::vector<std::string>{"第1集|秘密台词2", "第2集|"}));
  // The checks below read the files directly or through their own connections, so the working
  // connection is closed first.
  opened->conn.close();

  EXPECT_EQ(files_below(folder), (std::vector<std::string>{"剧本稿-2.dirad", "剧本稿-3.dirad"}));
  // One copy covers the whole split, although two drafts were moved.
  EXPECT_EQ(safety_copies().size(), 1u);
  {
    auto conn = open_work_readonly(book);
    ASSERT_TRUE(conn.has_value());
    // The stored path is relative to the book's folder. The last column is 1 for a live draft and
    // 0 for the deleted draft 3, which is moved too and stays deleted.
    EXPECT_EQ(rows_of(*conn, "SELECT id, file, deleted_at IS NULL FROM drafts ORDER BY id"),
              (std::vector<std::string>{"1|∅|1", "2|长夜.稿件/剧本稿-2.dirad|1",
                                        "3|长夜.稿件/剧本稿-3.dirad|0"}));
    EXPECT_EQ(rows_of(*conn, "SELECT DISTINCT draft_id FROM chapters"),
              (std::vector<std::string>{"1"}));
    // The book still names draft 2 as current although its text now lives elsewhere; a later
    // opening finds the companion through this setting and the draft's `file` entry.
    EXPECT_EQ(rows_of(*conn, "SELECT value FROM settings WHERE key='current_draft_id'"),
              (std::vector<std::string>{"2"}));
  }
  // The moved text is overwritten in the book file, not merely unlinked.
  auto bytes = testing::file_bytes(book);
  // The search text leaves out the draft number, so one search covers both moved drafts.
  EXPECT_EQ(bytes.find("秘密台词"), std::string::npos);
  // Finding the novel's text shows that the byte search works on this file, so the miss above
  // means something.
  EXPECT_NE(bytes.find("小说正文"), std::string::npos);

  // The deleted draft's companion: its own identity and row only, no
  // current-draft settings.
  auto third = open_work_readonly(folder / "剧本稿-3.dirad");
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(read_draft_identity(*third, work_id, 3));
  // In its own companion the draft's `file` is NULL; the path to the companion is recorded in the
  // book alone.
  EXPECT_EQ(rows_of(*third, "SELECT id, title, deleted_at IS NULL, file FROM drafts"),
            (std::vector<std::string>{"3|旧稿|0|∅"}));
  EXPECT_EQ(rows_of(*third, "SELECT title, content FROM chapters ORDER BY sort"),
            (std::vector<std::string>{"第1集|秘密台词3", "第2集|"}));
  EXPECT_TRUE(
      rows_of(*third,
              "SELECT key FROM settings WHERE key IN ('current_draft_id','recent_script_draft_id')")
          .empty());
}

TEST_F(OpenWithDrafts, OpeningAgainMovesNothing) {
  make_novel_with_inline_drafts();
  // The opened book is a temporary that ends with this statement, so its connection is gone before
  // the next opening.
  ASSERT_TRUE(open_book_with_drafts(book, backups).has_value());
  // Taken after the first opening, so it already shows the split state and the comparison covers
  // the second opening alone.
  auto drafts_before = book_content();
  auto second = open_book_with_drafts(book, backups);
  ASSERT_TRUE(second.has_value()) << second.error().debug();
  EXPECT_EQ(second->draft_file, folder / "剧本稿-2.dirad");
  second->conn.close();
  EXPECT_EQ(book_content(), drafts_before);
  EXPECT_EQ(safety_copies().size(), 1u);
  EXPECT_EQ(files_below(folder), (std::vector<std::string>{"剧本稿-2.dirad", "剧本稿-3.dirad"}));
}

// A companion of the same work and draft already holds the default name. It is neither overwritten
// nor treated as an error: the new file gets 16 hex digits after the draft number, and the old one
// keeps its exact bytes. A file that is no companion makes the split fail instead, as in
// ForeignFileInTheTargetPlace.
TEST_F(OpenWithDrafts, StaleCopyOfTheSameDraftGetsANewName) {
  make_novel_with_inline_drafts();
  testing::make_companion(folder / "剧本稿-2.dirad", work_id, "2");
  auto stale = testing::file_bytes(folder / "剧本稿-2.dirad");
  auto opened = open_book_with_drafts(book, backups);
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  std::string name = opened->draft_file.filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("剧本稿-2-[0-9a-f]{16}\\.dirad"))) << name;
  EXPECT_EQ(testing::file_bytes(folder / "剧本稿-2.dirad"), stale);
}

// One way to make the split fail. `arrange` runs once the inline drafts exist and before the book
// is opened; `left_in_folder` lists what may remain in the drafts folder afterwards, relative to
// it.
struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique and made of plain letters and
  // digits.
  const char* name;
  std::function<void(OpenWithDrafts&)> arrange;
  std::string reason;  // the start of the failure's own text
  std::vector<std::string> left_in_folder;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class MoveFailure : public OpenWithDrafts, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MoveFailure, LeavesTheBookAsItWasAndNoStrayFile) {
  make_novel_with_inline_drafts();
  GetParam().arrange(*this);
  // Taken after `arrange`, so whatever the case sets up belongs to the state that must be
  // preserved.
  auto before = book_content();

  auto opened = open_book_with_drafts(book, backups);
  ASSERT_FALSE(opened.has_value());
  auto copies = safety_copies();
  // The copy is made before the step that fails, and it stays. This has to be an ASSERT because
  // copies[0] is read next.
  ASSERT_EQ(copies.size(), 1u);
  std::string prefix =
      "拆分稿件失败，作品仍保留原来的内容。拆分前备份在 " + path_text(backups / copies[0]) + "。";
  // Only the start of the message is compared: the fixed prefix with the copy's path, then the
  // case's own reason. Details after that, such as a system message, are left open. substr stops
  // at the end of a shorter text, so a short message fails the comparison instead of throwing.
  EXPECT_EQ(opened.error().text().substr(0, prefix.size() + GetParam().reason.size()),
            prefix + GetParam().reason)
      << opened.error().text();

  EXPECT_EQ(book_content(), before);
  EXPECT_EQ(files_below(folder), GetParam().left_in_folder);
  // The safety copy holds the drafts as they were.
  auto copy = open_work_readonly(backups / copies[0]);
  ASSERT_TRUE(copy.has_value());
  // Two drafts with two episodes each give 4 chapters.
  EXPECT_EQ(rows_of(*copy, "SELECT count(*) FROM chapters WHERE draft_id IN (2, 3)"),
            (std::vector<std::string>{"4"}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MoveFailure,
    ::testing::Values(FailureCase{"FolderCannotBeMade",
                                  [](OpenWithDrafts& t) {
                                    // A regular file at the folder's path keeps the directory from
                                    // being created.
                                    testing::write_bytes(t.folder, "a file where the folder goes");
                                  },
                                  "读写文件时出错：",
                                  {}},
                      FailureCase{"ForeignFileInTheTargetPlace",
                                  [](OpenWithDrafts& t) {
                                    // The bytes are not a companion, so the split must stop rather
                                    // than choose another name, and the file must still be there
                                    // afterwards.
                                    fs::create_directories(t.folder);
                                    testing::write_bytes(t.folder / "剧本稿-2.dirad",
                                                         "someone else's file");
                                  },
                                  "这个位置已经有同名文件了：",
                                  {"剧本稿-2.dirad"}},
                      FailureCase{
                          "SecondDraftFailsAfterTheFirstWasMoved",
                          [](OpenWithDrafts& t) {
                            auto conn = open_work_connection(t.book);
                            ASSERT_TRUE(conn.has_value());
                            // The trigger lets the `file` update of draft 2 pass and aborts that
                            // of draft 3. By then the first draft has been moved, so the empty
                            // `left_in_folder` shows that its companion is taken away again.
                            exec_ok(*conn,
                                    "CREATE TRIGGER refuse_third BEFORE UPDATE OF file ON drafts "
                                    "WHEN NEW.id = 3 AND NEW.file IS NOT NULL BEGIN SELECT "
                                    "RAISE(ABORT, 'disk gone'); END");
                          },
                          "读写书籍文件时出错：",
                          {}},
                      FailureCase{"ScriptLineNamesAMissingCard",
                                  [](OpenWithDrafts& t) {
                                    auto conn = open_work_connection(t.book);
                                    ASSERT_TRUE(conn.has_value());
                                    // Nothing in the fixture creates an entry with id 4242. The
                                    // expected reason is the structure upgrade reporting
                                    // inconsistent data, not a file error. The sort condition
                                    // limits the damage to the first episode of draft 3.
                                    exec_ok(*conn,
                                            "UPDATE chapters SET script_lines = '[{\"e\": 4242}]' "
                                            "WHERE draft_id = 3 AND sort = 0");
                                  },
                                  "升级书籍结构（版本 51）时发现数据不一致",
                                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenWithDrafts, FailedSafetyCopyMovesNothing) {
  make_novel_with_inline_drafts();
  // A file in place of the backup folder makes the safety copy fail. Without a copy the split must
  // not begin, so not even the drafts folder may exist afterwards.
  testing::write_bytes(backups, "not a folder");
  auto before = book_content();
  auto opened = open_book_with_drafts(book, backups);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(book_content(), before);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(OpenWithDrafts, CurrentDraftWithMissingFileFallsBackToThePrimaryDraft) {
  make_novel_with_inline_drafts();
  ASSERT_TRUE(open_book_with_drafts(book, backups).has_value());
  fs::remove(folder / "剧本稿-2.dirad");
  auto opened = open_book_with_drafts(book, backups);
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  EXPECT_EQ(opened->draft_id, 1);
  EXPECT_EQ(opened->draft_file, book);
  // The fallback is also written to the book, not just returned, so the setting no longer points
  // at the draft whose file is gone.
  EXPECT_EQ(rows_of(opened->conn, "SELECT value FROM settings WHERE key='current_draft_id'"),
            (std::vector<std::string>{"1"}));
}

// Drafts 1 and 2 come with a screenplay book, so the added one is draft 3, the number used in the
// SQL below. It alone moves; draft 2 is the primary draft and stays inline.
TEST_F(OpenWithDrafts, ScreenplayBookMovesItsSecondDraftAndKeepsItsPrimary) {
  {
    auto conn = testing::make_book(book, "剧本书", true);
    ASSERT_TRUE(insert_script_draft_row(conn, "第二稿", 1).has_value());
    exec_ok(conn,
            "INSERT INTO chapters (draft_id, title, sort) VALUES (3, '第1集', 0);"
            "INSERT INTO writing_log (day, words) VALUES ('2026-12-01', 40)");
  }
  auto opened = open_book_with_drafts(book, backups);
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  EXPECT_EQ(opened->draft_id, 2);
  EXPECT_EQ(opened->draft_file, book);
  EXPECT_EQ(rows_of(opened->conn, "SELECT id, file FROM drafts ORDER BY id"),
            (std::vector<std::string>{"1|∅", "2|∅", "3|长夜.稿件/剧本稿-3.dirad"}));
  EXPECT_EQ(rows_of(opened->conn, "SELECT DISTINCT draft_id FROM chapters"),
            (std::vector<std::string>{"2"}));
  // The book-wide log is the novel's, and this book keeps no novel.
  EXPECT_TRUE(rows_of(opened->conn, "SELECT day FROM writing_log").empty());
  EXPECT_EQ(safety_copies().size(), 1u);
}

TEST_F(OpenWithDrafts, ClearingLeavesTheNovelAFreshStart) {
  {
    auto conn = testing::make_book(book, "剧本书", true);
    exec_ok(conn, "INSERT INTO entities (type, name) VALUES ('person', '阿青')");
  }
  auto conn = open_work_connection(book);
  ASSERT_TRUE(conn.has_value());
  std::vector<std::int64_t> ids{2};
  // Draft 2 moves out although it is the book's primary draft, and draft 1 becomes current. The
  // checks below show what is left: one empty-start volume and chapter for draft 1, a single
  // setting, and no entities, as those went with the companion.
  ASSERT_TRUE(move_drafts_to_companions(*conn, book, ids, 1, true).has_value());
  EXPECT_EQ(
      rows_of(*conn,
              "SELECT v.title, v.sort, v.draft_id, c.title, c.sort, c.draft_id FROM chapters c "
              "JOIN volumes v ON v.id = c.volume_id"),
      (std::vector<std::string>{"正文|0|1|第一章|0|1"}));
  EXPECT_EQ(rows_of(*conn, "SELECT key, value FROM settings"),
            (std::vector<std::string>{"current_draft_id|1"}));
  EXPECT_TRUE(rows_of(*conn, "SELECT id FROM entities").empty());
  auto companion = open_work_readonly(folder / "剧本稿-2.dirad");
  ASSERT_TRUE(companion.has_value());
  EXPECT_EQ(rows_of(*companion, "SELECT name FROM entities"), (std::vector<std::string>{"阿青"}));
  EXPECT_EQ(rows_of(*companion, "SELECT title FROM chapters"), (std::vector<std::string>{"第1集"}));
}

TEST_F(OpenWithDrafts, RefusalsBeforeAnyCopyChangeNothing) {
  make_novel_with_inline_drafts();
  auto before = book_content();
  auto conn = open_work_connection(book);
  ASSERT_TRUE(conn.has_value());
  // One known and one unknown id: the whole call is refused, and draft 2 is not moved on its own.
  std::vector<std::int64_t> unknown{2, 99};
  EXPECT_EQ(move_drafts_to_companions(*conn, book, unknown, 1, false).error(),
            AppError::script("找不到这份稿"));
  // Removed only after the first refusal was checked, so each call has a single reason to fail.
  exec_ok(*conn, "DELETE FROM meta WHERE key = 'work_id'");
  std::vector<std::int64_t> known{2};
  EXPECT_EQ(move_drafts_to_companions(*conn, book, known, 1, false).error(),
            AppError::script("作品缺少识别信息"));
  exec_ok(*conn, "INSERT INTO meta (key, value) VALUES ('work_id', '" + work_id + "')");
  EXPECT_EQ(book_content(), before);
  EXPECT_TRUE(files_below(folder).empty());
}

TEST(OpenBookCommand, SplitsInlineDraftsBeforeOpening) {
  testing::RunningApp app;
  fs::path book = app.root() / "长夜.dirad";
  auto created = app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  // The book is closed so that the test can add an inline draft to the file through its own
  // connection.
  ASSERT_TRUE(app.call("main", "close_book").ok);
  {
    auto conn = open_work_connection(book);
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(insert_script_draft_row(*conn, "短剧", 1).has_value());
    exec_ok(*conn,
            "INSERT INTO chapters (draft_id, title, sort) VALUES (2, '第1集', 0), (2, '第2集', 1)");
    ASSERT_TRUE(write_current_draft(*conn, 2).has_value());
  }
  auto opened = app.call("main", "open_book", {{"path", book.string()}});
  ASSERT_TRUE(opened.ok) << opened.value.dump();
  EXPECT_EQ(opened.value["draftId"], 2);
  // Both episodes inserted above are counted, so the command reports on the companion it opened
  // and not on the novel.
  EXPECT_EQ(opened.value["chapterCount"], 2);
  {
    auto& state = app.shell().state<session::AppState>();
    // The slot is shared with the running app, so it is read under its mutex. The block releases
    // the lock before the backups are listed.
    std::lock_guard lock(state.book_slot.mutex);
    ASSERT_TRUE(state.book_slot.value);
    EXPECT_EQ(state.book_slot.value->draft_file, app.root() / "长夜.稿件" / "剧本稿-2.dirad");
  }
  std::vector<std::string> labelled;
  for (auto& f : files_below(work::work_backup_dir(app.root() / "docs" / "小说备份", book)))
    if (f.find(" 拆分前 ") != std::string::npos) labelled.push_back(f);
  EXPECT_EQ(labelled.size(), 1u);
}

// Both rounds drop the guard after set_moved. Without set_kept the target is removed; with it the
// target stays. The temporary file goes in either case.
TEST(CompanionFileGuard, DropRemovesWhatNoCommitKeeps) {
  testing::TempDir dir;
  for (bool kept : {false, true}) {
    fs::path target = dir.path() / "目标.dirad", temporary = dir.path() / "目标.tmp";
    // Written anew in each round, because the first round removes both files.
    testing::write_bytes(target, "moved");
    testing::write_bytes(temporary, "half made");
    {
      CompanionFileGuard guard(target, temporary);
      guard.set_moved();
      if (kept) guard.set_kept();
      CompanionFileGuard owner(std::move(guard));  // the moved-from guard removes nothing
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(fs::exists(target), kept);
  }
}

}  // namespace
}  // namespace quillstead::work
