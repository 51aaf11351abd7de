// The three openers against real files, good and bad.
#include "work/connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "support/busy_timeout.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/opening.h"
#include "work/safety_copy.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;
using testing::file_bytes;
using testing::TempDir;
using testing::tree_of;

// Opens with none of the checks or settings of the book openers and creates the file if it is
// missing. The tests use it to make files that are no books and to play the other program that
// holds a lock.
db::Connection raw_db(const fs::path& path) {
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWriteCreate);
  EXPECT_TRUE(conn.has_value());
  return std::move(*conn);
}

// A book file at `version`, built by the real scripts up to it.
void make_book_at_version(const fs::path& path, int version) {
  auto conn = raw_db(path);
  // The openers refuse a file with a foreign application id, so it has to be set here for the
  // half-built file to count as an old book and be upgraded.
  exec_ok(conn, "PRAGMA application_id = 1314278449;");
  // Taking the first 35 entries of the table, for example, leaves a file at version 35 with the
  // tables of that time, which the write opener then has to bring to 51.
  auto done = apply_migrations(migration_table().first(version), 0, conn);
  ASSERT_TRUE(done.has_value()) << done.error().debug();
}

// Only the books folder is made up front. The backup root must not exist until a safety copy is
// written, so its mere presence tells the tests that one was made.
struct Folder {
  TempDir dir;
  fs::path books() const { return dir.path() / "books"; }
  fs::path root() const { return dir.path() / "backups"; }
  Folder() { fs::create_directories(books()); }
};

TEST(Openers, RefuseFilesThatAreNotBooksAndLeaveThemAlone) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"text", [](const fs::path& p) { testing::write_bytes(p, "第一章\n从前有座山。\n"); }},
      {"empty", [](const fs::path& p) { testing::write_bytes(p, ""); }},
      {"plain sqlite",
       [](const fs::path& p) {
         auto c = raw_db(p);
         exec_ok(c, "CREATE TABLE t(x)");
       }},
      {"other application",
       [](const fs::path& p) {
         // The meta table makes the file look a little like a book; the application id of 42 still
         // has to rule it out.
         auto c = raw_db(p);
         exec_ok(
             c, "PRAGMA application_id = 42; CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);");
       }},
  };
  for (const auto& c : cases) {
    Folder f;
    fs::path file = f.books() / "甲.dirad";
    c.make(file);
    // The whole tree is compared, not just the file, so a journal left beside it or a backup
    // folder would fail the test too.
    auto before = tree_of(f.dir.path());
    auto writable = open_work_for_write(file, f.root());
    ASSERT_FALSE(writable.has_value()) << c.name;
    EXPECT_EQ(writable.error().kind(), AppError::Kind::NotABook) << c.name;
    auto readonly = open_work_readonly(file);
    ASSERT_FALSE(readonly.has_value()) << c.name;
    EXPECT_EQ(readonly.error().kind(), AppError::Kind::NotABook)
        << c.name << ": " << readonly.error().debug();
    EXPECT_EQ(tree_of(f.dir.path()), before) << c.name;
  }
  // The opener that checks no format still never answers SQLite's English.
  Folder f;
  fs::path text = f.books() / "文本.dirad";
  testing::write_bytes(text, "第一章\n从前有座山。\n");
  auto plain = open_work_connection(text);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().kind(), AppError::Kind::NotABook);
  EXPECT_EQ(file_bytes(text), "第一章\n从前有座山。\n");
}

TEST(Openers, MissingFileIsNeverCreated) {
  Folder f;
  fs::path file = f.books() / "无.dirad";
  auto writable = open_work_for_write(file, f.root());
  ASSERT_FALSE(writable.has_value());
  // The write opener has its own answer for a missing file, with the path in it. The other two
  // report it as a database error.
  EXPECT_EQ(writable.error(), AppError::not_found(file.string()));
  EXPECT_EQ(open_work_readonly(file).error().kind(), AppError::Kind::Database);
  EXPECT_EQ(open_work_connection(file).error().kind(), AppError::Kind::Database);
  EXPECT_TRUE(tree_of(f.dir.path()).size() == 1);  // only the books folder
}

TEST(Openers, RefuseVersionsOutsideTheKnownRangeWithoutACopy) {
  struct Case {
    int version;
    // 52 is one past the newest known version, 51, and gets an error that names both numbers. A
    // negative version is no book at all.
    AppError expected;
  } cases[] = {{52, AppError::newer_version(52, 51)}, {-1, AppError::not_a_book()}};
  for (const auto& c : cases) {
    Folder f;
    fs::path file = f.books() / "甲.dirad";
    {
      // The inner block closes this connection before the bytes are read, so the comparison below
      // sees the finished file.
      auto conn = testing::make_book(file);
      exec_ok(conn, "PRAGMA user_version = " + std::to_string(c.version));
    }
    auto before = file_bytes(file);
    auto opened = open_work_for_write(file, f.root());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), c.expected) << opened.error().debug();
    EXPECT_EQ(file_bytes(file), before);
    // The version is judged before the safety copy is taken: a file that will not be upgraded
    // leaves nothing in the backup root.
    EXPECT_FALSE(fs::exists(f.root()));
    EXPECT_EQ(tree_of(f.books()).size(), 1u);
  }
}

TEST(Openers, UpgradeCopiesTheUnmigratedFileFirst) {
  Folder f;
  fs::path file = f.books() / "旧书.dirad";
  make_book_at_version(file, 35);
  auto before = file_bytes(file);
  auto opened = open_work_for_write(file, f.root());
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  EXPECT_EQ(db::query_int64(*opened, "PRAGMA user_version")->value_or(0), 51);

  fs::path folder = work::work_backup_dir(f.root(), file);
  std::vector<fs::path> copies;
  for (auto& e : fs::directory_iterator(folder)) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  std::string name = copies[0].filename().string();
  EXPECT_TRUE(name.starts_with("旧书 升级前 V35 ")) << name;
  EXPECT_TRUE(name.ends_with(".dirad"));
  // The read-only opener does not upgrade, so the copy can be read at version 35 as it was taken.
  // The write opener would move it to 51.
  auto copy = open_work_readonly(copies[0]);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(db::query_int64(*copy, "PRAGMA user_version")->value_or(0), 35);
  EXPECT_NE(file_bytes(file), before);

  // Current now: a second open makes no further copy.
  opened->close();
  // With the file at 51 there is nothing to upgrade and so nothing to copy. The count below stays
  // at one.
  ASSERT_TRUE(open_work_for_write(file, f.root()).has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(Openers, WriteLockOfAnotherConnectionIsADatabaseError) {
  // The opener waits for a held lock before it gives up. The shortened timeout keeps that wait
  // from slowing the test.
  testing::ShortBusyTimeout quick;
  Folder f;
  fs::path file = f.books() / "甲.dirad";
  testing::make_book(file);
  auto before = file_bytes(file);
  auto holder = raw_db(file);
  // In rollback journal mode an exclusive transaction keeps out readers as well as writers, so the
  // opener fails at its first real access and never gets as far as a backup.
  exec_ok(holder, "BEGIN EXCLUSIVE");
  auto opened = open_work_for_write(file, f.root());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), AppError::Kind::Database) << opened.error().debug();
  exec_ok(holder, "ROLLBACK");
  EXPECT_EQ(file_bytes(file), before);
  EXPECT_FALSE(fs::exists(f.root()));
}

TEST(Openers, JournalModeOtherThanDeleteIsRefused) {
  // A store that cannot use a rollback journal answers its own mode.
  auto memory = db::Connection::open_memory();
  ASSERT_TRUE(memory.has_value());
  auto configured = configure_work_connection(*memory);
  ASSERT_FALSE(configured.has_value());
  EXPECT_EQ(configured.error().text(), "无法锁定作品文件，请关闭其他使用该文件的程序后重试");

  // A file another program keeps in WAL mode cannot be switched back while it is open.
  Folder f;
  fs::path file = f.books() / "甲.dirad";
  testing::make_book(file);
  auto other = raw_db(file);
  ASSERT_EQ(db::query_text(other, "PRAGMA journal_mode = WAL")->value_or(""), "wal");
  // BEGIN alone takes no lock in SQLite; the SELECT starts the read. That open read keeps the file
  // in WAL mode, since leaving it needs the file to itself.
  exec_ok(other, "BEGIN; SELECT count(*) FROM meta;");
  auto conn = open_work_connection(file);
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().kind(), AppError::Kind::Database);
}

TEST(Openers, ReadOnlyConnectionIsLeftUnprepared) {
  Folder f;
  fs::path file = f.books() / "甲.dirad";
  testing::make_book(file);
  auto conn = open_work_readonly(file);
  ASSERT_TRUE(conn.has_value());
  // SQLite leaves foreign keys off unless a connection turns them on, so 0 shows that no setup
  // ran. The fallback of -1 keeps a missing answer from passing as 0.
  EXPECT_EQ(db::query_int64(*conn, "PRAGMA foreign_keys")->value_or(-1), 0);
  EXPECT_FALSE(conn->exec("INSERT INTO meta(key,value) VALUES('x','y')").has_value());
}

constexpr std::string_view kDamaged = "这个书籍文件不完整或已损坏，无法打开。请改用备份";

// Each opener's answer on `file`, by name.
std::vector<std::pair<std::string, std::expected<db::Connection, AppError>>> open_each(
    const fs::path& file, const fs::path& root) {
  // The connections stay open together until the caller drops the vector. For a good file this
  // means that none of the three may hold a lock that shuts out the next.
  std::vector<std::pair<std::string, std::expected<db::Connection, AppError>>> out;
  out.emplace_back("readonly", open_work_readonly(file));
  out.emplace_back("connection", open_work_connection(file));
  out.emplace_back("for_write", open_work_for_write(file, root));
  return out;
}

std::string chapter_text(db::Connection& conn) {
  // A missing row reads as a question mark, which cannot be mistaken for the old or the new text
  // of the chapter.
  return db::query_text(conn, "SELECT content FROM chapters WHERE id = 1")->value_or("?");
}

TEST(Openers, FileWhoseLengthDisagreesWithItsHeaderIsRefusedUntouched) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> change;
  } cases[] = {
      {"one byte short", [](const std::string& b) { return b.substr(0, b.size() - 1); }},
      {"one page short", [](const std::string& b) { return b.substr(0, b.size() - 4096); }},
      {"one byte more", [](const std::string& b) { return b + "x"; }},
  };
  // The SQLite header records how many pages the file has, and none of the changes touches it. For
  // N pages of 4096 bytes the lengths become N*4096-1, (N-1)*4096 and N*4096+1, none of which
  // agrees with N.
  for (const auto& c : cases) {
    Folder f;
    fs::path file = f.books() / "残.dirad";
    {
      auto conn = testing::make_book(file);
      exec_ok(conn, "UPDATE chapters SET content = '" + std::string(3000, 'a') + "' WHERE id = 1");
    }
    testing::write_bytes(file, c.change(file_bytes(file)));
    auto before = tree_of(f.dir.path());
    for (auto& [opener, opened] : open_each(file, f.root())) {
      ASSERT_FALSE(opened.has_value()) << c.name << " " << opener;
      EXPECT_EQ(opened.error().text(), kDamaged)
          << c.name << " " << opener << ": " << opened.error().debug();
    }
    // The write opener ran as well, so this also shows that no safety copy of a damaged file is
    // made.
    EXPECT_EQ(tree_of(f.dir.path()), before) << c.name;
  }
}

TEST(Openers, OnlyRegularFilesReachSqlite) {
  Folder f;
  fs::path fifo = f.books() / "管道.dirad";
  // Opening a FIFO for reading waits until a writer turns up. The opener therefore has to look at
  // the file type first, or it would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path device = f.books() / "设备.dirad";
  // The link itself looks like an ordinary name; what it points to is what has to be judged.
  fs::create_symlink("/dev/null", device);
  fs::path folder = f.books() / "文件夹.dirad";
  fs::create_directory(folder);
  for (const fs::path& path : {fifo, device, folder}) {
    // The openers run on another thread so that one stuck on the FIFO is reported as a failure
    // after five seconds and does not hang the whole test run.
    auto refusals = std::async(std::launch::async, [&] { return open_each(path, f.root()); });
    if (refusals.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << path << " blocked the opener";
      // A writer lets a blocked open of the FIFO go on.
      int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // The writing end stays open until the openers are through. With O_NONBLOCK the open fails
      // at once when nobody reads the FIFO, hence the check before the close.
      refusals.wait();
      if (w >= 0) ::close(w);
      continue;
    }
    for (auto& [opener, opened] : refusals.get()) {
      ASSERT_FALSE(opened.has_value()) << path << " " << opener;
      // The message names the path as it was passed in: for the device that is the link, not
      // /dev/null.
      EXPECT_EQ(opened.error().text(), "这不是一个书籍文件，无法打开：" + path.string()) << opener;
    }
  }
  EXPECT_FALSE(fs::exists(f.root()));

  // A link to a real book is the book.
  fs::path book = f.books() / "真.dirad";
  testing::make_book(book);
  fs::path link = f.books() / "链接.dirad";
  fs::create_symlink(book, link);
  for (auto& [opener, opened] : open_each(link, f.root()))
    EXPECT_TRUE(opened.has_value()) << opener << ": " << opened.error().debug();
}

// A book and the journal of a write that never finished, as a crash leaves
// them: copied while the writing connection had spilled part of its change.
struct CrashedWrite {
  fs::path file;
  std::string before;  // the file's bytes, torn
};
// Makes the pair of files by copying them in the middle of a transaction, then lets the live book
// roll back. The caller gets a torn main file with its journal and, beside it, the intact book to
// compare with. With `book` false the same damage is done to a plain SQLite file that has no
// application id.
CrashedWrite crash_while_writing(const Folder& f, bool book) {
  fs::path live = f.books() / "写.dirad";
  fs::path file = f.books() / "崩.dirad";
  if (book) {
    auto conn = testing::make_book(live);
    exec_ok(conn, "UPDATE chapters SET content = '旧的文字' WHERE id = 1");
  } else {
    auto conn = raw_db(live);
    exec_ok(conn,
            "CREATE TABLE chapters(id INTEGER PRIMARY KEY, content TEXT); INSERT INTO chapters "
            "VALUES(1, '旧的文字');");
  }
  auto writer = raw_db(live);
  // A cache of ten pages cannot hold a change of two million bytes, several hundred pages. SQLite
  // has to write changed pages into the file before the commit, with the old ones kept in the
  // journal. With a roomy cache the file would still be whole and the copy would show nothing.
  exec_ok(writer, "PRAGMA cache_size = 10; BEGIN IMMEDIATE;");
  exec_ok(writer,
          "UPDATE chapters SET content = '" + std::string(2'000'000, 'n') + "' WHERE id = 1");
  EXPECT_TRUE(fs::exists(live.string() + "-journal"));
  fs::copy_file(live.string() + "-journal", file.string() + "-journal");
  fs::copy_file(live, file);
  // The live file shrinks back to its old length here. The test of the readers relies on that when
  // it compares the two sizes.
  exec_ok(writer, "ROLLBACK");
  return {file, file_bytes(file)};
}

TEST(Openers, ReadersRollBackTheJournalOfACrashedWrite) {
  Folder f;
  auto crashed = crash_while_writing(f, true);
  // The torn file is longer than its header says until the journal is played back.
  ASSERT_GT(crashed.before.size(), fs::file_size(f.books() / "写.dirad"));
  auto main = identify_book_file(crashed.file);
  ASSERT_TRUE(main.has_value()) << main.error().debug();
  EXPECT_EQ(*main, crashed.file);
  auto conn = open_work_readonly(crashed.file);
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();
  EXPECT_EQ(chapter_text(*conn), "旧的文字");
  // The right chapter text could also come out of a file damaged elsewhere, so the whole file is
  // checked.
  EXPECT_EQ(db::query_text(*conn, "PRAGMA integrity_check")->value_or(""), "ok");
  EXPECT_FALSE(fs::exists(crashed.file.string() + "-journal"));
}

TEST(Openers, JournalBesideAFileThatIsNoBookIsLeftAlone) {
  Folder f;
  auto crashed = crash_while_writing(f, false);
  std::string journal = file_bytes(crashed.file.string() + "-journal");
  // SQLite plays back a leftover journal by itself at the first read, which would change the file.
  // The opener has to find out that this is no book before it lets that happen.
  auto conn = open_work_readonly(crashed.file);
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().kind(), AppError::Kind::NotABook);
  EXPECT_EQ(file_bytes(crashed.file), crashed.before);
  EXPECT_EQ(file_bytes(crashed.file.string() + "-journal"), journal);

  // Finding the book to open reads it read-write, and still leaves it alone.
  auto found = find_book_to_open(crashed.file);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind(), AppError::Kind::NotABook);
  EXPECT_EQ(file_bytes(crashed.file), crashed.before);
  EXPECT_EQ(file_bytes(crashed.file.string() + "-journal"), journal);
}

TEST(Openers, FindingTheBookToOpenRollsBackACrashedWriteOfABook) {
  Folder f;
  auto crashed = crash_while_writing(f, true);
  auto found = find_book_to_open(crashed.file);
  ASSERT_TRUE(found.has_value()) << found.error().debug();
  EXPECT_EQ(found->main, crashed.file);
  // The journal is gone once the book has been found, so the read-only open that follows starts
  // from a file already whole.
  EXPECT_FALSE(fs::exists(crashed.file.string() + "-journal"));
  auto conn = open_work_readonly(crashed.file);
  ASSERT_TRUE(conn.has_value()) << conn.error().debug();
  EXPECT_EQ(chapter_text(*conn), "旧的文字");
}

}  // namespace
}  // namespace quillstead::work
