// The three openers against real files, good and bad.
#include <gtest/gtest.h>

#include "backup/backup.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/connection.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::exec_ok;
using testing::file_bytes;
using testing::TempDir;
using testing::tree_of;

db::Connection raw_db(const fs::path& path) {
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWriteCreate);
  EXPECT_TRUE(conn.has_value());
  return std::move(*conn);
}

// A book file at `version`, built by the real scripts up to it.
void make_book_at_version(const fs::path& path, int version) {
  auto conn = raw_db(path);
  exec_ok(conn, "PRAGMA application_id = 1314278449;");
  auto done = apply_migrations(migration_table().first(version), 0, conn);
  ASSERT_TRUE(done.has_value()) << done.error().debug();
}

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
    AppError::Kind readonly;
  } cases[] = {
      {"text", [](const fs::path& p) { testing::write_bytes(p, "第一章\n从前有座山。\n"); }, AppError::Kind::Database},
      {"empty", [](const fs::path& p) { testing::write_bytes(p, ""); }, AppError::Kind::NotABook},
      {"plain sqlite", [](const fs::path& p) { auto c = raw_db(p); exec_ok(c, "CREATE TABLE t(x)"); },
       AppError::Kind::NotABook},
      {"other application", [](const fs::path& p) {
         auto c = raw_db(p);
         exec_ok(c, "PRAGMA application_id = 42; CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);");
       }, AppError::Kind::NotABook},
  };
  for (const auto& c : cases) {
    Folder f;
    fs::path file = f.books() / "甲.dirad";
    c.make(file);
    auto before = tree_of(f.dir.path());
    auto writable = open_work_for_write(file, f.root());
    ASSERT_FALSE(writable.has_value()) << c.name;
    EXPECT_EQ(writable.error().kind(), AppError::Kind::NotABook) << c.name;
    auto readonly = open_work_readonly(file);
    ASSERT_FALSE(readonly.has_value()) << c.name;
    EXPECT_EQ(readonly.error().kind(), c.readonly) << c.name << ": " << readonly.error().debug();
    EXPECT_EQ(tree_of(f.dir.path()), before) << c.name;
  }
}

TEST(Openers, MissingFileIsNeverCreated) {
  Folder f;
  fs::path file = f.books() / "无.dirad";
  auto writable = open_work_for_write(file, f.root());
  ASSERT_FALSE(writable.has_value());
  EXPECT_EQ(writable.error(), AppError::not_found(file.string()));
  EXPECT_EQ(open_work_readonly(file).error().kind(), AppError::Kind::Database);
  EXPECT_EQ(open_work_connection(file).error().kind(), AppError::Kind::Database);
  EXPECT_TRUE(tree_of(f.dir.path()).size() == 1);  // only the books folder
}

TEST(Openers, RefuseVersionsOutsideTheKnownRangeWithoutACopy) {
  struct Case {
    int version;
    AppError expected;
  } cases[] = {{52, AppError::newer_version(52, 51)}, {-1, AppError::not_a_book()}};
  for (const auto& c : cases) {
    Folder f;
    fs::path file = f.books() / "甲.dirad";
    {
      auto conn = testing::make_book(file);
      exec_ok(conn, "PRAGMA user_version = " + std::to_string(c.version));
    }
    auto before = file_bytes(file);
    auto opened = open_work_for_write(file, f.root());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), c.expected) << opened.error().debug();
    EXPECT_EQ(file_bytes(file), before);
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

  fs::path folder = backup::work_backup_dir(f.root(), file);
  std::vector<fs::path> copies;
  for (auto& e : fs::directory_iterator(folder)) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  std::string name = copies[0].filename().string();
  EXPECT_TRUE(name.starts_with("旧书 升级前 V35 ")) << name;
  EXPECT_TRUE(name.ends_with(".dirad"));
  auto copy = open_work_readonly(copies[0]);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(db::query_int64(*copy, "PRAGMA user_version")->value_or(0), 35);
  EXPECT_NE(file_bytes(file), before);

  // Current now: a second open makes no further copy.
  opened->close();
  ASSERT_TRUE(open_work_for_write(file, f.root()).has_value());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(Openers, WriteLockOfAnotherConnectionIsADatabaseError) {
  Folder f;
  fs::path file = f.books() / "甲.dirad";
  testing::make_book(file);
  auto before = file_bytes(file);
  auto holder = raw_db(file);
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
  EXPECT_EQ(db::query_int64(*conn, "PRAGMA foreign_keys")->value_or(-1), 0);
  EXPECT_FALSE(conn->exec("INSERT INTO meta(key,value) VALUES('x','y')").has_value());
}

}  // namespace
}  // namespace quillstead::work
