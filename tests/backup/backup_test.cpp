// Backups of real books: where they go, when they are made, what is kept.
#include "backup/backup.h"

#include <gtest/gtest.h>

#include "session/app_state.h"
#include "session/book_backup.h"
#include "session/book_stop.h"
#include "support/file_limits.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/connection.h"
#include "work/opening.h"

namespace quillstead::backup {
namespace {

namespace fs = std::filesystem;
using session::backup_open_book;
using testing::exec_ok;
using testing::TempDir;
using work::path_hash6;
using work::safety_backup;
using work::vacuum_into_copy;
using work::work_backup_dir;

// The error code makes a missing folder come back as an empty list instead of an exception.
// Directory order is unspecified, so the names are sorted for comparison.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BackupFolder, OneFolderPerBookWhateverTheSpelling) {
  // Pins the hash itself: with another result, a book's existing copies would no longer be found
  // under its folder name.
  EXPECT_EQ(path_hash6(""), "1c9dc5");
  fs::path root = "/备份";
  // Separators and letter case do not count, and case folding reaches beyond ASCII to Ä.
  EXPECT_EQ(path_hash6("C:\\Books\\ÄBC\\甲.dirad"), path_hash6("c:/books/äbc/甲.dirad"));
  // 甲 takes three bytes in UTF-8 and the dash one, so substr(4) leaves just the hash.
  EXPECT_EQ(work_backup_dir(root, "/Books/甲.dirad").filename().string().substr(4),
            work_backup_dir(root, "/books/甲.dirad").filename().string().substr(4));
  EXPECT_TRUE(work_backup_dir(root, "/a/甲.dirad").filename().string().starts_with("甲-"));
  EXPECT_NE(work_backup_dir(root, "/a/甲.dirad"), work_backup_dir(root, "/b/甲.dirad"));
}

// A folder set in the preferences wins, then the documents folder, then the data folder. A
// relative preference is joined to the data folder.
TEST(BackupFolder, RootFollowsThePreferences) {
  platform::Folders folders;
  folders.data = "/data/app";
  folders.documents = "/home/u/文档";
  prefs::Prefs p;
  EXPECT_EQ(backup_root_dir(folders, p), fs::path("/home/u/文档/小说备份"));
  folders.documents.reset();
  EXPECT_EQ(backup_root_dir(folders, p), fs::path("/data/app/备份"));
  p.backup_dir = "/mnt/copies";
  EXPECT_EQ(backup_root_dir(folders, p), fs::path("/mnt/copies"));
  p.backup_dir = "relative/copies";  // never the process's working folder
  EXPECT_EQ(backup_root_dir(folders, p), fs::path("/data/app/relative/copies"));
}

TEST(Prune, KeepsNewestTenAndOnePerDayOfTheLastFourteen) {
  TempDir dir;
  fs::path book = dir.path() / "甲.dirad";
  fs::path folder = work_backup_dir(dir.path(), book);
  fs::create_directories(folder);
  // Zero-padded days make the stamps sort as text in date order.
  auto day = [](int d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2024-05-%02d", d);
    return std::string(buf);
  };
  // Days 1 to 10 have two copies, days 11 to 20 one; day 20's is a folder.
  for (int d = 1; d <= 19; ++d) {
    if (d <= 10) testing::write_bytes(folder / ("甲 " + day(d) + " 080000.dirad"), "x");
    testing::write_bytes(folder / ("甲 " + day(d) + (d <= 10 ? " 200000.dirad" : " 120000.dirad")),
                         "x");
  }
  fs::create_directories(folder / ("甲 " + day(20) + " 120000"));
  // A folder copy counts as a backup only because it holds a file with the book's own name.
  testing::write_bytes(folder / ("甲 " + day(20) + " 120000") / "甲.dirad", "x");
  // Look-alikes that are never backups.
  std::vector<std::string> strangers{"甲 2024-04-01 000000", "甲 2024-04-02 000000.txt",
                                     "甲 转换前 2024-04-03 000000-0a1b2c3d.dirad",
                                     "甲 升级前 V35 2024-04-04 000000-0a1b2c3d.dirad",
                                     "乙 2024-04-05 000000.dirad"};
  // These are all stamped in April, older than the real copies, so one mistaken for a backup would
  // be among the first to be pruned.
  for (auto& s : strangers) testing::write_bytes(folder / s, "x");
  fs::create_directories(folder / "甲 2024-04-06 000000");  // a folder without the book inside

  auto listed = list_work_backups(dir.path(), book);
  // Ten days with two copies, nine with one and the folder of day 20 make 30.
  ASSERT_EQ(listed.size(), 30u);
  EXPECT_EQ(listed.front().stamp, day(20) + " 120000");
  // The ten newest copies are days 20 to 11. The fourteen days reach back to day 7, so days 10 to
  // 7 each keep their later copy, which makes 14. The days are counted from the copies, not from
  // today, or these fixed dates would all have expired.
  prune_work_backups(dir.path(), book);

  std::vector<std::string> kept;
  for (auto& e : list_work_backups(dir.path(), book)) kept.push_back(e.stamp);
  std::vector<std::string> expected;
  for (int d = 20; d >= 11; --d) expected.push_back(day(d) + " 120000");
  for (int d = 10; d >= 7; --d) expected.push_back(day(d) + " 200000");
  EXPECT_EQ(kept, expected);
  for (auto& s : strangers) EXPECT_TRUE(fs::exists(folder / s)) << s;
  EXPECT_TRUE(fs::exists(folder / "甲 2024-04-06 000000"));
}

TEST(Copies, NamesCountUpAndCopiesNeverReplace) {
  TempDir dir;
  EXPECT_EQ(next_backup_target(dir.path(), "甲", "2024-05-01 093015", true).filename(),
            "甲 2024-05-01 093015.dirad");
  testing::write_bytes(dir.path() / "甲 2024-05-01 093015.dirad", "x");
  EXPECT_EQ(next_backup_target(dir.path(), "甲", "2024-05-01 093015", true).filename(),
            "甲 2024-05-01 093015-0001.dirad");
  // A folder occupying the name blocks it just as a file does, so the counter moves on to 0002.
  fs::create_directories(dir.path() / "甲 2024-05-01 093015-0001.dirad");
  EXPECT_EQ(next_backup_target(dir.path(), "甲", "2024-05-01 093015", true).filename(),
            "甲 2024-05-01 093015-0002.dirad");
  EXPECT_TRUE(is_backup_stamp("2024-05-01 093015-0002"));
  // One digit short of a full time.
  EXPECT_FALSE(is_backup_stamp("2024-05-01 09301"));
  EXPECT_FALSE(is_backup_stamp("升级前 V35 2024-05-01 093015"));

  fs::path book = dir.path() / "书.dirad";
  auto conn = testing::make_book(book);
  fs::path taken = dir.path() / "占用.dirad";
  testing::write_bytes(taken, "keep me");
  // An existing target is an Io error and its bytes stay as they were; callers have to pick a free
  // name first.
  auto refused = vacuum_into_copy(conn, taken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(testing::file_bytes(taken), "keep me");
  fs::path fresh = dir.path() / "新.dirad";
  ASSERT_TRUE(vacuum_into_copy(conn, fresh).has_value());
  for (auto& name : names_in(dir.path())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  // Opening the copy and reading its title shows that it is a working book, not merely a file of
  // that name.
  auto copy = work::open_work_readonly(fresh);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(work::read_meta(*copy, "title")->value(), "长夜");

  auto safety = safety_backup(conn, book, dir.path() / "root", "转换前");
  ASSERT_TRUE(safety.has_value());
  EXPECT_TRUE(safety->filename().string().starts_with("书 转换前 "));
  // A safety copy carries its reason before the stamp, so it is not listed as a regular backup and
  // pruning does not count it.
  EXPECT_TRUE(list_work_backups(dir.path() / "root", book).empty());
}

// Starts each test with one open book and no backup yet. The members depend on their order: book
// is built from dir, and the connection held by state is closed before dir is destroyed.
class BackupBook : public ::testing::Test {
 protected:
  TempDir dir;
  platform::Folders folders;
  session::AppState state;
  fs::path book = dir.path() / "书库" / "甲.dirad";

  void SetUp() override {
    folders.config = dir.path() / "config";
    folders.data = dir.path() / "data";
    folders.documents = dir.path() / "docs";
    fs::create_directories(book.parent_path());
    // The connection make_book returns is dropped at once, so the one opened next is the only one
    // on the book.
    testing::make_book(book);
    open();
  }
  void open() {
    auto conn = work::open_work_connection(book);
    ASSERT_TRUE(conn.has_value());
    state.book_slot.value = work::load_opened_book_state(book, std::move(*conn));
  }
  fs::path folder() const { return work_backup_dir(dir.path() / "docs" / "小说备份", book); }
  // Edits land in a later second than any copy so far.
  void edit() {
    // Each call lengthens the title by one "!", so the content changes as well as the time. The
    // time is set after the update, because writing the file would set it back to the present.
    exec_ok(state.book_slot.value->conn, "UPDATE meta SET value=value||'!' WHERE key='title'");
    fs::last_write_time(book, fs::file_time_type::clock::now() + std::chrono::seconds(5));
  }
  // Asks for an unforced copy, naming no book. The result has two layers: an error, or success
  // with either the new copy's path or nothing when no copy was due. That is why
  // tick()->has_value() asks whether a copy was made.
  std::expected<std::optional<fs::path>, AppError> tick() {
    return backup_open_book(folders, state, false, std::nullopt);
  }
};

TEST_F(BackupBook, CopiesOnlyWhenTheBookChanged) {
  auto first = tick();
  ASSERT_TRUE(first.has_value()) << first.error().debug();
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->parent_path(), folder());
  EXPECT_EQ(list_work_backups(dir.path() / "docs" / "小说备份", book).size(), 1u);
  EXPECT_EQ(*tick(), std::nullopt);
  edit();
  EXPECT_TRUE(tick()->has_value());
  EXPECT_EQ(names_in(folder()).size(), 2u);
  auto status = read_backup_status(folders, book);
  EXPECT_EQ(status.folder, folder().string());
  ASSERT_TRUE(status.last);
  EXPECT_EQ(status.last->size(), 16u);
  // The time is shown to the minute, as in "2024-05-01 09:30": 16 characters with the colon at
  // index 13.
  EXPECT_EQ((*status.last)[13], ':');
}

TEST_F(BackupBook, AfterReopeningComparesWithTheCopiesOnDisk) {
  ASSERT_TRUE(tick()->has_value());
  // Forgets what the session remembers of the last copy, as after a restart, so the next call has
  // only the files on disk to go by.
  session::clear_backup_status(state);
  // The newest copy is not older than the book: nothing to copy.
  EXPECT_EQ(*tick(), std::nullopt);
  // Cleared again so that the edit, too, is noticed by comparing with the disk and not with what
  // the previous call remembered.
  session::clear_backup_status(state);
  edit();
  EXPECT_TRUE(tick()->has_value());
}

TEST_F(BackupBook, SwitchedOffOnlyForcedCopies) {
  prefs::Prefs p;
  p.backup_enabled = false;
  // The switch has to be saved to the config folder, because backup_open_book is handed the
  // folders and not the preferences.
  ASSERT_TRUE(prefs::save_prefs(folders.config, p).has_value());
  EXPECT_EQ(*tick(), std::nullopt);
  // With backups off, not even the empty folder is created.
  EXPECT_FALSE(fs::exists(folder()));
  auto forced = backup_open_book(folders, state, true, book.string());
  ASSERT_TRUE(forced.has_value());
  EXPECT_TRUE(forced->has_value());
  // Nothing was edited in between: forcing skips the check for changes as well as the switch.
  auto again = backup_open_book(folders, state, true, book.string());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(names_in(folder()).size(), 2u);  // a second forced copy, under a free name
}

TEST_F(BackupBook, ChecksTheBookTheCommandNamed) {
  EXPECT_EQ(backup_open_book(folders, state, true, (dir.path() / "别的.dirad").string()).error(),
            AppError::book_changed());
  // Paths are compared after normalising, so a doubled slash and a "." segment still name the open
  // book.
  EXPECT_TRUE(backup_open_book(folders, state, true, (dir.path() / "书库//./甲.dirad").string())
                  .has_value());
  state.book_slot.value.reset();
  EXPECT_EQ(backup_open_book(folders, state, true, book.string()).error(),
            AppError::no_book_open());
  // With no book open the unforced call quietly does nothing, while the forced one above reports
  // an error.
  EXPECT_EQ(*tick(), std::nullopt);
}

TEST_F(BackupBook, BookWithCompanionFilesIsCopiedAsOneFolder) {
  auto& conn = state.book_slot.value->conn;
  std::string work_id = testing::work_id_of(conn);
  // One draft stores its file with a slash and the other with a backslash; both must be found
  // beside the book.
  exec_ok(
      conn,
      "INSERT INTO drafts(id,kind,title,sort,file) VALUES(2,'script','一',1,'甲.稿件/一.dirad'),"
      "(3,'script','二',2,'甲.稿件\\二.dirad')");
  testing::make_companion(book.parent_path() / "甲.稿件" / "一.dirad", work_id, "2");
  testing::make_companion(book.parent_path() / "甲.稿件" / "二.dirad", work_id, "3");
  auto copied = tick();
  ASSERT_TRUE(copied.has_value()) << copied.error().debug();
  ASSERT_TRUE(*copied);
  EXPECT_TRUE(fs::is_directory(**copied));
  auto tree = testing::tree_of(**copied);
  EXPECT_TRUE(tree.contains("甲.dirad"));
  EXPECT_TRUE(tree.contains("甲.稿件/一.dirad"));
  EXPECT_TRUE(tree.contains("甲.稿件/二.dirad"));
  // Three books and the 甲.稿件 folder make four entries.
  EXPECT_EQ(tree.size(), 4u);
  EXPECT_EQ(list_work_backups(dir.path() / "docs" / "小说备份", book).size(), 1u);

  // A companion that moved changes the signature.
  fs::rename(book.parent_path() / "甲.稿件", book.parent_path() / "改.稿件");
  // The drafts still name 甲.稿件, so their files are now missing from the recorded place; a copy is
  // made all the same instead of an error.
  EXPECT_TRUE(tick()->has_value());
}

TEST_F(BackupBook, CopiesAndTheirFoldersAreOwnerOnly) {
  // Under this mask ordinary creation would give 0755 and 0644, so the stricter modes below have
  // to be asked for explicitly.
  testing::ScopedUmask umask(022);
  auto& conn = state.book_slot.value->conn;
  exec_ok(
      conn,
      "INSERT INTO drafts(id,kind,title,sort,file) VALUES(2,'script','一',1,'甲.稿件/一.dirad')");
  testing::make_companion(book.parent_path() / "甲.稿件" / "一.dirad", testing::work_id_of(conn),
                          "2");
  auto copied = tick();
  ASSERT_TRUE(copied.has_value()) << copied.error().debug();
  ASSERT_TRUE(*copied);
  // docs and 小说备份 did not exist before, so the folders made on the way to the copy are checked
  // along with the copy itself.
  for (const fs::path& made : {dir.path() / "docs", dir.path() / "docs" / "小说备份", folder(),
                               **copied, **copied / "甲.稿件"})
    EXPECT_EQ(testing::mode_of(made), 0700u) << made;
  for (const fs::path& made : {**copied / "甲.dirad", **copied / "甲.稿件" / "一.dirad"})
    EXPECT_EQ(testing::mode_of(made), 0600u) << made;
  EXPECT_EQ(names_in(folder()).size(), 1u);  // no temporary left behind
}

TEST(Copies, TakeExactlyTheModeAskedForAndNeverReplace) {
  TempDir dir;
  // This mask would cut 0640 down to 0600, so the requested mode must be set in a way the mask
  // cannot change.
  testing::ScopedUmask umask(077);
  fs::path book = dir.path() / "书.dirad";
  auto conn = testing::make_book(book);
  ASSERT_TRUE(vacuum_into_copy(conn, dir.path() / "a.dirad", 0640).has_value());
  EXPECT_EQ(testing::mode_of(dir.path() / "a.dirad"), 0640u);
  auto opened = work::open_work_readonly(dir.path() / "a.dirad");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(testing::work_id_of(*opened), testing::work_id_of(conn));
  testing::write_bytes(dir.path() / "b.dirad", "占位");
  EXPECT_FALSE(vacuum_into_copy(conn, dir.path() / "b.dirad").has_value());
  EXPECT_EQ(testing::file_bytes(dir.path() / "b.dirad"), "占位");
  // The exact list also shows that neither the successful nor the refused copy leaves a temporary
  // file behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.dirad", "b.dirad", "书.dirad"}));
}

}  // namespace
}  // namespace quillstead::backup
