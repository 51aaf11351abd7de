/*
 * Puts a catalogue file into a given state, opens it with open_memes_db and checks both the result
 * and what is left on disk. A missing or empty file gets the schema. A damaged one is renamed to
 * ".broken" and replaced by a new catalogue, with recovered set. Newer, foreign or locked files
 * give an error and stay where they are. The last tests cover the layer above: the module switch
 * in the preferences, and the slot that opens the store once and shares it between threads.
 */
#include "memes/db/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

#include "support/busy_timeout.h"
#include "support/temp_dir.h"

namespace quillstead::memes {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact, which the before and after comparisons rely on. A file that
// cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, std::string_view bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // bytes are in the file when the function returns.
  std::ofstream(p, std::ios::binary) << bytes;
}

// A SQLite file made outside the store, with the given header values and SQL.
void make_file(const fs::path& p, std::int64_t app_id, std::int64_t version, std::string_view sql) {
  // A failed ASSERT leaves this helper but not the test that called it. The connection is closed
  // on return, before the tests read the bytes or open the store.
  auto conn = db::Connection::open(p, db::Connection::Mode::ReadWriteCreate);
  ASSERT_TRUE(conn);
  if (!sql.empty()) {
    ASSERT_TRUE(conn->exec(sql));
  }
  // Setting a nonzero value writes the database header even when sql is empty, so the file is not
  // the zero-byte file that counts as new.
  ASSERT_TRUE(conn->exec("PRAGMA application_id=" + std::to_string(app_id) +
                         "; PRAGMA user_version=" + std::to_string(version)));
}

std::vector<fs::path> broken_files(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".broken") out.push_back(e.path());
  return out;
}

std::int64_t pragma(db::Connection& conn, const std::string& name) {
  return db::query_int64(conn, "PRAGMA " + name)->value_or(-1);
}

class MemeStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // Neither this folder nor its parent exists at the start. Tests that need a file there first
  // create both, and the first test leaves that to open_memes_db. These paths build on the members
  // above them, so the order of declaration matters.
  fs::path folder_ = dir_.path() / "config" / "梗词库";
  fs::path file_ = folder_ / "memes.db";
};

TEST_F(MemeStoreTest, AFreshFolderGetsTheCatalogueSchema) {
  auto store = open_memes_db(folder_);
  ASSERT_TRUE(store) << store.error().debug();
  EXPECT_FALSE(store->recovered);
  EXPECT_EQ(store->generation, 0u);
  EXPECT_EQ(store->folder, folder_);
  EXPECT_EQ(pragma(store->conn, "application_id"), 1296387397);
  EXPECT_EQ(pragma(store->conn, "user_version"), 1);
  // SQLite keeps the application id big-endian at byte 68 of the header. 1296387397 is 0x4D454D45,
  // which spells "MEME".
  EXPECT_EQ(read_bytes(file_).substr(68, 4), "MEME");
  // The column order is the format a restore copies with SELECT *.
  auto columns = db::query_all(store->conn, "SELECT name FROM pragma_table_info('memes')",
                               [](const db::Statement& r) { return r.text(0); });
  EXPECT_EQ(*columns,
            (std::vector<std::string>{"id", "site_slug", "fields", "site", "detail", "detail_error",
                                      "gone", "author", "edited_revision", "deleted"}));
  auto tables =
      db::query_all(store->conn, "SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name",
                    [](const db::Statement& r) { return r.text(0); });
  // The names with _config, _data, _docsize and _idx are tables FTS5 makes for meme_index_grams,
  // and sqlite_sequence comes from an AUTOINCREMENT key. A change to the full-text options can
  // change this list too.
  EXPECT_EQ(*tables,
            (std::vector<std::string>{
                "meme_index_grams", "meme_index_grams_config", "meme_index_grams_data",
                "meme_index_grams_docsize", "meme_index_grams_idx", "meme_index_names",
                "meme_index_stale", "meme_index_text", "memes", "meta", "sqlite_sequence"}));
  // Naming just fields shows that the other columns have defaults or accept NULL, so another
  // program can add a row this way.
  ASSERT_TRUE(store->conn.exec("INSERT INTO memes(fields) VALUES('{}')"));
  EXPECT_EQ(db::query_text(store->conn, "SELECT author FROM memes")->value_or(""), "{}");
}

TEST_F(MemeStoreTest, AnEmptyFileReceivesTheSchema) {
  fs::create_directories(folder_);
  // SQLite reads a zero-byte file as an empty database, so this is not damage and nothing is set
  // aside.
  write_bytes(file_, "");
  auto store = open_memes_db(folder_);
  ASSERT_TRUE(store) << store.error().debug();
  EXPECT_FALSE(store->recovered);
  EXPECT_EQ(pragma(store->conn, "user_version"), 1);
  EXPECT_TRUE(broken_files(folder_).empty());
}

TEST_F(MemeStoreTest, ADamagedFileIsSetAsideOnceAndANewCatalogueMade) {
  fs::create_directories(folder_);
  const std::string text = "this is not a database, just some text that fills a header";
  write_bytes(file_, text);
  auto store = open_memes_db(folder_);
  ASSERT_TRUE(store) << store.error().debug();
  EXPECT_TRUE(store->recovered);
  auto broken = broken_files(folder_);
  ASSERT_EQ(broken.size(), 1u);
  // The number in the name has no leading zero and is not 0. The pattern must match the whole
  // name, so a changed scheme fails here.
  EXPECT_TRUE(std::regex_match(broken[0].filename().string(),
                               std::regex(R"(memes\.db\.[1-9][0-9]*\.broken)")));
  EXPECT_EQ(read_bytes(broken[0]), text);
  EXPECT_EQ(pragma(store->conn, "user_version"), 1);

  // A later process finds the new file healthy.
  store->conn.close();
  auto again = open_memes_db(folder_);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->recovered);
  EXPECT_EQ(broken_files(folder_).size(), 1u);
}

TEST_F(MemeStoreTest, AFileThatFailsItsIntegrityCheckIsSetAside) {
  fs::create_directories(folder_);
  {
    auto store = open_memes_db(folder_);
    ASSERT_TRUE(store);
    // 400 titles of 200 digits come to over 80000 bytes, enough to spread the table over many
    // pages.
    ASSERT_TRUE(store->conn.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
        "INSERT INTO memes(fields) SELECT '{\"title\":\"' || printf('%0200d', i) || '\"}' FROM n"));
  }
  // Scribble over the middle of the table's pages, keeping the header.
  std::string bytes = read_bytes(file_);
  // The scribbled range ends at byte 16384. The file must be longer than that, or the loop would
  // write past the string.
  ASSERT_GT(bytes.size(), 5u * 4096);
  // From byte 8208 to 16383: the third and fourth pages of 4096 bytes, less the first 16 bytes of
  // the third. The first page stays whole, so the file still opens as a database and the damage
  // shows when its content is checked.
  for (std::size_t i = 2 * 4096 + 16; i < 4 * 4096; ++i) bytes[i] = static_cast<char>(0x5A);
  write_bytes(file_, bytes);

  auto store = open_memes_db(folder_);
  ASSERT_TRUE(store) << store.error().debug();
  EXPECT_TRUE(store->recovered);
  EXPECT_EQ(broken_files(folder_).size(), 1u);
  EXPECT_EQ(db::query_int64(store->conn, "SELECT count(*) FROM memes")->value_or(-1), 0);
}

// What a crash beside a damaged file leaves: its rollback journal or its write-ahead log, taken
// from another catalogue with rows while that one's write was still open.
TEST_F(MemeStoreTest, ADamagedFileSetAsideLeavesNoCompanionToReplayOntoTheNewOne) {
  struct Case {
    const char* name;
    const char* companion;
    const char* setup;
  };
  // A one-page cache makes SQLite write changed pages to the file during the transaction, after
  // syncing the journal, so the journal is one that would be replayed. With automatic checkpoints
  // off, committed rows stay in the log instead of moving into the database file.
  const Case cases[] = {
      {"hot journal", "-journal", "PRAGMA cache_size=1"},
      {"write-ahead log", "-wal", "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the whole temporary folder, donor included, so the second case starts without the
    // files of the first.
    fs::remove_all(dir_.path());
    fs::create_directories(folder_);
    fs::path other = dir_.path() / "other";
    fs::path companion = fs::path(file_.string() + c.companion);
    {
      auto donor = open_memes_db(other);
      ASSERT_TRUE(donor) << donor.error().debug();
      ASSERT_TRUE(donor->conn.exec(c.setup));
      ASSERT_TRUE(donor->conn.exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
          "INSERT INTO memes(fields) SELECT '{\"title\":\"' || printf('%0200d', i) || '\"}' "
          "FROM n"));
      ASSERT_TRUE(donor->conn.exec("BEGIN IMMEDIATE"));
      // Changes rows 151 to 300 and stays uncommitted, since ending the transaction would remove
      // the rollback journal before it can be copied.
      ASSERT_TRUE(donor->conn.exec("UPDATE memes SET fields='{}' WHERE id > 150"));
      const bool wal = std::string(c.companion) == "-wal";
      if (wal) {
        // Replaying a write-ahead log applies committed transactions and ignores the rest, so this
        // case has to commit before the copy.
        ASSERT_TRUE(donor->conn.exec("COMMIT"));
      }
      fs::path left = other / (std::string(kMemesFile) + c.companion);
      ASSERT_TRUE(fs::exists(left));
      ASSERT_GT(fs::file_size(left), 0u);
      // Copied while the donor is open: closing the last connection would checkpoint the log and
      // delete it.
      fs::copy_file(left, companion);
      if (!wal) {
        ASSERT_TRUE(donor->conn.exec("ROLLBACK"));
      }
    }
    const std::string garbage(64 * 1024, 'Z');
    // Written after the companion is in place, so the store meets a damaged file with a journal or
    // log that is not empty beside it.
    write_bytes(file_, garbage);

    auto store = open_memes_db(folder_);
    ASSERT_TRUE(store) << store.error().debug();
    EXPECT_TRUE(store->recovered);
    EXPECT_EQ(broken_files(folder_).size(), 1u);
    // The companion went into the damaged file it sat beside, and is gone from beside the new one.
    EXPECT_NE(read_bytes(broken_files(folder_).at(0)), garbage);
    EXPECT_FALSE(fs::exists(companion));
    EXPECT_EQ(db::query_text(store->conn, "PRAGMA quick_check")->value_or(""), "ok");
    EXPECT_EQ(db::query_int64(store->conn, "SELECT count(*) FROM memes")->value_or(-1), 0);
    // Gives the new catalogue content of its own, so the reopen below would show a late replay as
    // a changed or missing row.
    ASSERT_TRUE(store->conn.exec("INSERT INTO memes(fields) VALUES('{\"title\":\"新\"}')"));
    store->conn.close();

    // A later process finds the new catalogue as it was left, with nothing of the old one.
    auto again = open_memes_db(folder_);
    ASSERT_TRUE(again) << again.error().debug();
    EXPECT_FALSE(again->recovered);
    EXPECT_EQ(broken_files(folder_).size(), 1u);
    EXPECT_EQ(db::query_text(again->conn, "SELECT group_concat(fields) FROM memes")->value_or(""),
              "{\"title\":\"新\"}");
  }
}

// The text is a view of the store's own message constant, so the case holds no copy of it.
struct RefusedCase {
  const char* name;
  std::int64_t app_id;
  std::int64_t version;
  const char* sql;
  std::string_view text;
};

TEST_F(MemeStoreTest, NewerAndForeignFilesAreRefusedAndLeftAlone) {
  // The version is judged before the application id: id 42 with version 7 is called newer, while
  // id 42 with version 1 is foreign. With both values 0, tables make the file foreign, whereas an
  // empty file is accepted as new.
  const RefusedCase cases[] = {
      {"newer catalogue", 1296387397, 2, "", kMemesNewer},
      {"newer of another id", 42, 7, "CREATE TABLE t(x)", kMemesNewer},
      {"another program's tables", 0, 0, "CREATE TABLE notes(x)", kMemesForeign},
      {"another application id", 42, 1, "", kMemesForeign},
      {"another id at version 0", 7, 0, "", kMemesForeign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    make_file(file_, c.app_id, c.version, c.sql);
    std::string before = read_bytes(file_);
    auto store = open_memes_db(folder_);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), AppError::meme(std::string(c.text)));
    // Comparing whole files also catches a write that keeps the tables, such as a changed header
    // value.
    EXPECT_EQ(read_bytes(file_), before);
    EXPECT_TRUE(broken_files(folder_).empty());
  }
}

TEST_F(MemeStoreTest, OurIdWithoutVersionButWithTablesFailsTheScriptAndChangesNothing) {
  fs::create_directories(folder_);
  // The id is ours, so the file is not refused as foreign, and version 0 asks for the schema. The
  // existing memes table is then in the way of the script.
  make_file(file_, 1296387397, 0, "CREATE TABLE memes(x); INSERT INTO memes VALUES(1)");
  auto store = open_memes_db(folder_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), AppError::Kind::Database);
  // Read-only, so the checks cannot change the file. Version still 0 and no meta table mean that
  // the failed script left none of its steps behind.
  auto conn = db::Connection::open(file_, db::Connection::Mode::ReadOnly);
  EXPECT_EQ(pragma(*conn, "user_version"), 0);
  EXPECT_FALSE(*db::exists(*conn, "SELECT 1 FROM sqlite_schema WHERE name='meta'"));
  EXPECT_TRUE(broken_files(folder_).empty());
}

TEST_F(MemeStoreTest, ALockedFileIsADatabaseErrorAndStaysInPlace) {
  fs::create_directories(folder_);
  { ASSERT_TRUE(open_memes_db(folder_)); }
  // Set before the connections below are opened, so that waiting for the lock ends quickly.
  testing::ShortBusyTimeout quick;
  auto holder = db::Connection::open(file_, db::Connection::Mode::ReadWrite);
  // With a rollback journal, an exclusive transaction shuts out readers too, so the store cannot
  // even read the header.
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE"));
  auto store = open_memes_db(folder_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), AppError::Kind::Database);
  // rfind from position 0 can match at the start alone, so this checks that the text begins with
  // the prefix.
  EXPECT_EQ(meme_store_error(store.error()).text().rfind("读写梗词库时出错：", 0), 0u);
  // A lock passes, so it must not be taken for damage: setting the file aside would take a healthy
  // catalogue away from the program using it.
  EXPECT_TRUE(broken_files(folder_).empty());
  ASSERT_TRUE(holder->exec("ROLLBACK"));
}

TEST_F(MemeStoreTest, AFolderThatCannotBeMadeIsTheFileError) {
  fs::create_directories(dir_.path() / "config");
  // A plain file has the folder's name, so the folder cannot be created and the error is of kind
  // Io, before any database is involved.
  write_bytes(dir_.path() / "config" / "梗词库", "a file where the folder goes");
  auto store = open_memes_db(folder_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), AppError::Kind::Io);
}

TEST_F(MemeStoreTest, TheSwitchAndTheConfigurationFolder) {
  fs::path config = dir_.path() / "config";
  fs::create_directories(config);
  EXPECT_TRUE(ensure_memes_enabled(config));  // no "prefs.json" at all
  struct Case {
    std::map<std::string, bool> modules;
    bool on;
  };
  // The module is on unless "memes" itself is stored as false; an empty map or another module's
  // switch does not turn it off.
  for (const auto& c : std::vector<Case>{{{}, true},
                                         {{{"materials", false}}, true},
                                         {{{"memes", true}}, true},
                                         {{{"memes", false}}, false}}) {
    auto p = prefs::default_prefs();
    p.modules = c.modules;
    // Not the subject of the switch, but it shows that the preferences handed back are those read
    // from the file.
    p.meme_block_high = true;
    ASSERT_TRUE(prefs::save_prefs(config, p));
    auto got = ensure_memes_enabled(config);
    EXPECT_EQ(got.has_value(), c.on);
    if (got) {
      EXPECT_TRUE(got->meme_block_high);
    }
    if (!got) {
      EXPECT_EQ(got.error().text(), "梗词库已在设置里关闭");
    }
  }
  EXPECT_EQ(memes_config_dir({}).error().text(), "找不到存放梗词库的配置文件夹");
  EXPECT_EQ(*memes_config_dir(config), config);
}

TEST_F(MemeStoreTest, TheSlotOpensOnceAndAFailedOpenLeavesItEmpty) {
  MemeStoreSlot slot;
  fs::create_directories(folder_);
  make_file(file_, 42, 1, "");
  // The work would return 1, so the error can only come from opening the store.
  auto refused = with_meme_store(slot, folder_, [](MemeStore&) -> db::Result<int> { return 1; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kMemesForeign);
  EXPECT_FALSE(slot.value);

  // The refused file goes away, and the same slot must now open a new catalogue: a failed open is
  // not remembered.
  fs::remove(file_);
  // Holds the address of the connection each thread was given. If the slot opened more than once,
  // there would be more than one address.
  std::set<const db::Connection*> seen;
  std::mutex seen_mutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      auto r = with_meme_store(slot, folder_, [&](MemeStore& s) -> db::Result<int> {
        // The set has its own lock, so the test does not lean on the slot to keep the threads
        // apart.
        std::lock_guard l(seen_mutex);
        seen.insert(&s.conn);
        return 1;
      });
      EXPECT_TRUE(r);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 1u);

  // A database failure inside the work is told as the catalogue's.
  auto failed = with_meme_store(slot, folder_, [](MemeStore& s) -> db::Result<int> {
    auto r = s.conn.exec("SELECT * FROM no_such_table");
    if (!r) return std::unexpected(r.error());
    return 1;
  });
  ASSERT_FALSE(failed);
  // The work returned a Database error, and with_meme_store turns it into a Meme error whose text
  // has the catalogue's prefix before SQLite's message.
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Meme);
  EXPECT_EQ(failed.error().text(), "读写梗词库时出错：no such table: no_such_table");
  // A failing statement does not empty the slot, unlike the failed open above, so later calls go
  // on with the same connection.
  EXPECT_TRUE(slot.value);  // still usable
}

}  // namespace
}  // namespace quillstead::memes
