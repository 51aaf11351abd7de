/*
 * Tests the backup, listing, pruning and restore of the meme catalogue on real files in a
 * temporary folder. The fixture keeps one session state, and both the SQL helpers and the restore
 * command work through it, so a test sees the catalogue just as the command left it. Backups are
 * renamed to small chosen stamps, which makes "newest" predictable without waiting on a clock. A
 * restore first saves the current catalogue as a safety backup and returns that name, which can be
 * passed back to undo it.
 */
#include "memes/db/backups.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/memes/store_commands.h"
#include "support/temp_dir.h"

namespace quillstead::memes {
namespace {

namespace fs = std::filesystem;

// Zero padding to 24 digits makes text order equal number order: 7 becomes 23 zeros and a 7, and
// sorts before 30. A 64-bit number has at most 20 digits, so the subtraction cannot wrap.
std::string name_at(std::uint64_t n) {
  std::string digits = std::to_string(n);
  return "memes-" + std::string(24 - digits.size(), '0') + digits + ".db";
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

// The state is declared after the directory, so it is destroyed first, while the folder still
// exists.
class MemeBackupsTest : public ::testing::Test {
 protected:
  fs::path config() const { return dir_.path(); }
  fs::path folder() const { return memes_folder(dir_.path()); }
  fs::path backups() const { return folder() / "备份"; }

  template <class Fn>
  auto in_store(Fn&& fn) {
    return with_meme_store(state_.store, folder(), std::forward<Fn>(fn));
  }
  // The assertion returns from this helper only; a test goes on after a failed statement, though
  // it is marked as failed.
  void exec(const std::string& sql) {
    auto r = in_store([&](MemeStore& s) { return s.conn.exec(sql); });
    ASSERT_TRUE(r) << r.error().debug();
  }
  // Gives the raw fields column in id order, not the title inside it. A failed query becomes a
  // marker row, so the caller's comparison fails with something readable.
  std::vector<std::string> titles() {
    auto r = in_store([](MemeStore& s) {
      return db::query_all(s.conn, "SELECT fields FROM memes ORDER BY id",
                           [](const db::Statement& row) { return row.text(0); });
    });
    return r.value_or(std::vector<std::string>{"<failed>"});
  }
  std::string meta(const std::string& key) {
    auto r = in_store([&](MemeStore& s) {
      return db::query_text(s.conn, "SELECT value FROM meta WHERE key=?1", key);
    });
    return r && *r ? **r : "<none>";
  }
  // A backup of the catalogue as it is now, renamed to the given stamp.
  std::string backup_as(std::uint64_t stamp) {
    auto made = in_store([](MemeStore& s) { return backup_memes_db(s); });
    EXPECT_TRUE(made) << made.error().debug();
    // The chosen stamps are far below those of real backups, so a safety backup made later is
    // listed ahead of them.
    fs::rename(*made, backups() / name_at(stamp));
    return name_at(stamp);
  }
  // Without a name the newest backup is taken.
  std::expected<std::string, AppError> restore(std::optional<std::string> name = std::nullopt) {
    return commands::restore_meme_backup(state_, config(), name);
  }

  testing::TempDir dir_;
  session::MemeState state_;
};

TEST_F(MemeBackupsTest, ABackupIsAWholeCatalogueUnderAStampedName) {
  exec(R"(INSERT INTO memes(fields) VALUES('"a"'); INSERT INTO meta VALUES('watermark','w1'))");
  auto made = in_store([](MemeStore& s) { return backup_memes_db(s); });
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_TRUE(is_backup_name(made->filename().string()));
  EXPECT_EQ(made->parent_path(), backups());
  // A finished backup must leave no temporary file beside it.
  for (const auto& e : fs::directory_iterator(backups()))
    EXPECT_NE(e.path().extension(), ".tmp");
  auto copy = open_memes_file(*made);
  ASSERT_TRUE(copy);
  EXPECT_EQ(db::query_text(*copy, "SELECT value FROM meta")->value_or(""), "w1");
  EXPECT_EQ(db::query_int64(*copy, "PRAGMA application_id")->value_or(0), kMemesAppId);
}

TEST_F(MemeBackupsTest, ListingKeepsExactNamesOfRegularFilesNewestFirst) {
  EXPECT_TRUE(list_meme_backups(folder())->empty());  // no folder at all
  fs::create_directories(backups());
  for (auto stamp : {5u, 30u, 7u}) std::ofstream(backups() / name_at(stamp)) << "x";
  std::string letter = name_at(9);
  // The prefix takes indexes 0 to 5, so index 10 is the fifth digit of the stamp.
  letter[10] = 'a';
  // Each name breaks the pattern in one way: too few digits, a letter among the digits, a capital
  // prefix, another extension, a doubled extension. Cutting at 30 keeps the 6 prefix characters
  // and 24 digits.
  for (const std::string& odd :
       {std::string("memes-12345.db"), letter, std::string("MEMES-") + name_at(1).substr(6),
        name_at(8).substr(0, 30) + ".tmp", name_at(2) + ".db"})
    std::ofstream(backups() / odd) << "x";
  // The directory and the link have well-formed names with the highest stamps, so they would head
  // the list if the file type were not checked.
  fs::create_directory(backups() / name_at(40));
  fs::create_symlink(backups() / name_at(5), backups() / name_at(50));

  EXPECT_EQ(names(*list_meme_backups(folder())),
            (std::vector<std::string>{name_at(30), name_at(7), name_at(5)}));
  // A fourth valid backup with the lowest stamp: pruning keeps the three newest, 30, 7 and 5, and
  // deletes this one.
  std::ofstream(backups() / name_at(1)) << "x";
  prune_meme_backups(folder());
  EXPECT_EQ(names(*list_meme_backups(folder())),
            (std::vector<std::string>{name_at(30), name_at(7), name_at(5)}));
  EXPECT_FALSE(fs::exists(backups() / name_at(1)));
  EXPECT_TRUE(fs::exists(backups() / letter));  // never pruned
  EXPECT_TRUE(fs::exists(backups() / "memes-12345.db"));
  EXPECT_TRUE(fs::is_directory(backups() / name_at(40)));
}

TEST_F(MemeBackupsTest, RestoringTheNewestAndUndoingIt) {
  // The backups grow step by step: 100 holds c, 200 holds c and b, 300 holds c, b and a. The live
  // catalogue then loses id 1 and gains "now" as id 4, so it matches none of them.
  exec(R"(INSERT INTO memes(fields) VALUES('{"title":"c"}'); INSERT INTO meta VALUES('watermark','c'))");
  backup_as(100);
  exec(R"(INSERT INTO memes(fields) VALUES('{"title":"b"}'); UPDATE meta SET value='b')");
  backup_as(200);
  exec(R"(INSERT INTO memes(fields) VALUES('{"title":"a"}'); UPDATE meta SET value='a')");
  std::string a = backup_as(300);
  exec(R"(DELETE FROM memes WHERE id=1; INSERT INTO memes(fields) VALUES('{"title":"now"}');
          UPDATE meta SET value='now')");
  auto before = titles();

  auto safety = restore();
  ASSERT_TRUE(safety) << safety.error().debug();
  EXPECT_TRUE(is_backup_name(*safety));
  EXPECT_EQ(titles(), (std::vector<std::string>{R"({"title":"c"})", R"({"title":"b"})",
                                                R"({"title":"a"})"}));
  EXPECT_EQ(meta("watermark"), "a");
  // The safety backup made four files, and pruning to three dropped stamp 100.
  EXPECT_EQ(names(*list_meme_backups(folder())), (std::vector<std::string>{*safety, a, name_at(200)}));
  auto generation = in_store([](MemeStore& s) -> db::Result<std::uint64_t> { return s.generation; });
  EXPECT_EQ(*generation, 1u);

  // New ids stay above every id used before the restore.
  exec(R"(INSERT INTO memes(fields) VALUES('{}'))");
  // The restored rows end at id 3, but id 4 was used by "now" before the restore, so the new row
  // must get 5.
  auto top = in_store([](MemeStore& s) { return db::query_int64(s.conn, "SELECT max(id) FROM memes"); });
  EXPECT_EQ(top->value_or(0), 5);
  exec("DELETE FROM memes WHERE id=5");

  // Undoing is an ordinary restore of the safety backup, and it writes another safety backup under
  // a new name.
  auto undo = restore(*safety);
  ASSERT_TRUE(undo) << undo.error().debug();
  EXPECT_NE(*undo, *safety);
  EXPECT_EQ(titles(), before);
  EXPECT_EQ(meta("watermark"), "now");
}

TEST_F(MemeBackupsTest, RefusalsLeaveTheCatalogueAsItWas) {
  exec(R"(INSERT INTO memes(fields) VALUES('{"title":"live"}'))");
  auto live = titles();
  EXPECT_EQ(restore().error(), AppError::meme("没有找到可还原的词库备份"));
  EXPECT_FALSE(fs::exists(backups()));  // no safety backup either

  std::string good = backup_as(100);
  std::string upper = good;
  upper[0] = 'M';
  // Names are matched exactly and never followed as paths, so even one that leads to the good
  // backup gets the same answer as a missing one.
  for (const std::string& name : {upper, "备份/" + good, "../" + good, std::string("memes.db")})
    EXPECT_EQ(restore(name).error(), AppError::meme("没有找到可还原的词库备份")) << name;

  // A backup of another version, and one that is no database.
  {
    // The inner scope closes this connection before the restore opens the file.
    auto conn = db::Connection::open(backups() / name_at(300), db::Connection::Mode::ReadWriteCreate);
    ASSERT_TRUE(conn->exec("CREATE TABLE memes(x); PRAGMA application_id=1296387397; PRAGMA user_version=2"));
  }
  EXPECT_EQ(restore(name_at(300)).error(), AppError::meme("这个备份的词库版本与当前软件不匹配"));
  std::ofstream(backups() / name_at(400)) << "garbage garbage garbage garbage garbage garbage garbage";
  // Stamp 400 is now the newest, so the unnamed restore picks the garbage file and fails; it does
  // not fall back to the good backup at 100.
  auto damaged = restore();
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text().rfind("读写梗词库时出错：", 0), 0u) << damaged.error().text();
  EXPECT_TRUE(fs::exists(backups() / name_at(400)));  // not set aside

  // A running sync blocks the restore even for a backup that exists and is readable.
  state_.sync.value.running = true;
  EXPECT_EQ(restore(good).error(), AppError::meme("请先结束目录更新，再还原备份"));
  state_.sync.value.running = false;

  EXPECT_EQ(titles(), live);
  EXPECT_EQ(list_meme_backups(folder())->size(), 3u);  // no safety backup was written
}

TEST_F(MemeBackupsTest, ADamagedLiveFileIsReplacedThenFilledFromTheBackup) {
  exec(R"(INSERT INTO memes(fields) VALUES('{"title":"saved"}'))");
  std::string saved = backup_as(100);
  // Dropping the open store makes the next access open the file again and meet the damaged
  // contents.
  state_.store.value.reset();  // a later process
  std::ofstream(folder() / "memes.db", std::ios::trunc) << "not a database at all, only words here";

  auto safety = restore();
  ASSERT_TRUE(safety) << safety.error().debug();
  // The safety backup has a newer stamp than 100, yet the saved row comes back, so the backup to
  // restore is not the one just written.
  EXPECT_EQ(titles(), std::vector<std::string>{R"({"title":"saved"})"});
  auto recovered = in_store([](MemeStore& s) -> db::Result<bool> { return s.recovered; });
  EXPECT_TRUE(*recovered);
  auto safety_copy = open_memes_file(backups() / *safety);
  // The safety backup was taken after the damaged file had been replaced, so it is a valid
  // catalogue with no rows.
  EXPECT_EQ(db::query_int64(*safety_copy, "SELECT count(*) FROM memes")->value_or(-1), 0);
}

}  // namespace
}  // namespace quillstead::memes
