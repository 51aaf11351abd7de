/*
 * Runs backup_author_tables against a real store in a temporary directory and checks the files it
 * leaves on disk. The fixture opens the store first and takes the backup folder from it, so a test
 * can plant files there before the backup runs. Clocks passed as lambdas fix the number in the new
 * file's name, which makes exact comparisons possible. The tests cover what the copy contains,
 * which earlier files are pruned, how the listing is ordered, and what remains after a failure.
 */
#include "materials/author_backup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/rows.h"
#include "support/temp_dir.h"

namespace quillstead::materials {
namespace {

namespace fs = std::filesystem;

// Returns bare names in a set, because directory iteration has no defined order. It throws if the
// folder does not exist, so call it once a backup or earlier() has made the folder.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class AuthorBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_materials_db(dir_.path() / "现实素材");
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    store_.emplace(std::move(*opened));
    // Asked of the open store, so this has to follow the emplace above.
    folder_ = author_backup_folder(*store_);
  }
  void exec(const std::string& sql) {
    auto ran = store_->conn.exec(sql);
    ASSERT_TRUE(ran.has_value()) << sql << ": " << ran.error().text();
  }
  // A finished backup of an earlier run, as a plain file.
  void earlier(const std::string& name) {
    // The folder need not exist before the first backup, so planting a file has to create it.
    // Repeated calls are harmless.
    fs::create_directories(folder_);
    std::ofstream(folder_ / name) << "x";
  }
  // Declared before store_ and so destroyed after it: the database is closed before its directory
  // object goes away.
  testing::TempDir dir_;
  std::optional<MaterialsDb> store_;
  fs::path folder_;
};

TEST_F(AuthorBackup, CopiesTheAuthorsTablesAndNotThePacks) {
  exec(
      "INSERT INTO saved(kind,ref,quote,citation,created_at) VALUES('passage','p1','引文','{}',5);"
      "INSERT INTO links VALUES('w1','card:1','人物',1);"
      "INSERT INTO motifs_user VALUES('m1','{}');"
      "INSERT INTO packs VALUES('chronicle','时空坐标',NULL,NULL,0,0,0);"
      "INSERT INTO chronicle_calendar VALUES('chronicle','{}','[]');");
  // The clock's value becomes the file name, padded with zeros to twenty digits, so that for
  // padded names text order and time order agree.
  auto made = backup_author_tables(*store_, [] { return 1234; });
  ASSERT_TRUE(made.has_value()) << made.error().text();
  EXPECT_EQ(made->filename(), "materials-00000000000000001234.db");
  EXPECT_EQ(names_in(folder_), std::set<std::string>{"materials-00000000000000001234.db"});

  auto copy = db::Connection::open(*made, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(copy.has_value());
  // SQLite keeps application_id in the database header, not in a table, so copying rows alone
  // would not carry it over.
  EXPECT_EQ(testing::int_of(*copy, "PRAGMA application_id"), 0x4E4D4154);
  // sqlite_master lists indexes as well as tables. Nine names therefore mean that packs and
  // chronicle_calendar stayed out, although both had rows, and that the copy has no named indexes
  // either.
  EXPECT_EQ(testing::rows_of(*copy, "SELECT name FROM sqlite_master ORDER BY name"),
            (std::vector<std::string>{"chronicle_candidates", "clues", "framework_evidence",
                                      "framework_maps", "framework_nodes", "frameworks", "links",
                                      "motifs_user", "saved"}));
  EXPECT_EQ(testing::rows_of(*copy, "SELECT id,kind,ref,quote,citation,created_at FROM saved"),
            std::vector<std::string>{"1|passage|p1|引文|{}|5"});
  EXPECT_EQ(testing::rows_of(*copy, "SELECT * FROM links"),
            std::vector<std::string>{"w1|card:1|人物|1"});
  // Columns without rows for a library that never held a framework.
  EXPECT_EQ(testing::int_of(*copy, "SELECT count(*) FROM frameworks"), 0);
  EXPECT_EQ(testing::rows_of(*copy, "SELECT name FROM pragma_table_info('framework_maps')"),
            (std::vector<std::string>{"framework_id", "ord", "kind", "real", "fiction", "note"}));
}

TEST_F(AuthorBackup, KeepsTheTwoNewestEarlierBackupsAndNothingElseOfOurs) {
  // Two names of an earlier version without padding, whose text order is not
  // their time order.
  for (const char* name : {"materials-9.db", "materials-00000000000000000010.db",
                           "materials-00000000000000000011.db", "materials-00000000000000000005.db",
                           "materials-7.db", "materials-1.txt", "materials-3.pending"})
    earlier(name);
  // A directory whose name fits the pattern. It must survive, since pruning is meant for backup
  // files.
  fs::create_directories(folder_ / "materials-1.db");
  auto made = backup_author_tables(*store_, [] { return 100; });
  ASSERT_TRUE(made.has_value()) << made.error().text();
  // The new 100 joins 11 and 10, the two highest earlier numbers, while 9, 7 and 5 go. By text,
  // materials-9.db and materials-7.db would sort above the padded names and be kept instead. The
  // .pending file is removed as well, but the .txt file is left alone.
  EXPECT_EQ(names_in(folder_),
            (std::set<std::string>{
                "materials-00000000000000000100.db", "materials-00000000000000000011.db",
                "materials-00000000000000000010.db", "materials-1.txt", "materials-1.db"}));
}

TEST_F(AuthorBackup, ListsNewestFirstByNumber) {
  for (const char* name : {"materials-9.db", "materials-00000000000000000010.db", "materials-x.db",
                           "materials-00000000000000000002.db"})
    earlier(name);
  // Were links followed, 99 would head the list. The expected result leaves it out altogether.
  fs::create_symlink(folder_ / "materials-9.db", folder_ / "materials-99.db");
  auto listed = list_author_backups(folder_);
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> names;
  for (const auto& p : *listed) names.push_back(p.filename().string());
  // 9 stands between 10 and 2 despite its missing padding, so the digits are compared as a number.
  // A name without a number is still listed, after the numbered ones.
  EXPECT_EQ(names,
            (std::vector<std::string>{"materials-00000000000000000010.db", "materials-9.db",
                                      "materials-00000000000000000002.db", "materials-x.db"}));
}

TEST_F(AuthorBackup, AFailedCopyLeavesNoFileAndKeepsTheEarlierBackups) {
  for (const char* name : {"materials-00000000000000000001.db", "materials-00000000000000000002.db",
                           "materials-00000000000000000003.db"})
    earlier(name);
  const auto before = names_in(folder_);
  // With one of the author's tables gone the copy cannot be completed.
  exec("DROP TABLE clues");
  auto made = backup_author_tables(*store_, [] { return 50; });
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind(), AppError::Kind::Database);
  // A successful run would have pruned number 1 and kept 3 and 2. All three remaining shows that
  // nothing is pruned when the copy fails, and the equal sets also rule out a leftover partial
  // file.
  EXPECT_EQ(names_in(folder_), before);
  // The store's own connection is left outside any transaction.
  EXPECT_FALSE(store_->conn.in_transaction());
}

TEST_F(AuthorBackup, AFileWhereTheBackupFolderGoesIsAnIoError) {
  // The store's opening has already made the parent directory, so this creates a regular file at
  // the exact path the backup needs as a folder.
  std::ofstream(folder_) << "not a folder";
  auto made = backup_author_tables(*store_);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace quillstead::materials
