// The inspiration store on real files: schema and migrations, the newer
// version left alone, a damaged file set aside, the trash purge and the
// sweep of what interrupted writes left behind.
#include "inspiration/store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "inspiration/access.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace quillstead::inspiration {
namespace store_test {

namespace fs = std::filesystem;
using testing::rows_of;

// Binary mode keeps line endings as they are, so two reads can be compared byte for byte. A file
// that cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Creates the parent folders first, since an ofstream does not. The stream is a temporary, so the
// file is flushed and closed before the function returns.
void write_all(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file made by plain SQL at an earlier schema version.
void make_db(const fs::path& file, std::string_view sql) {
  fs::create_directories(file.parent_path());
  auto conn = db::Connection::open(file, db::Connection::Mode::ReadWriteCreate);
  // A failed ASSERT returns from this helper alone; the calling test goes on and fails later at
  // its own checks.
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec(sql)) << sql;
}

// Sixteen hex digits repeated four times: the 64 digits that the stem of a stored name must have.
const char* const kHex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Builds a well-formed stored name: stored("png") is the 64 digits, a dot and the extension, 68
// characters in all.
std::string stored(std::string_view ext) { return std::string(kHex64) + "." + std::string(ext); }

TEST(InspirationStore, AFreshFolderGetsBothStepsOfTheSchema) {
  testing::TempDir dir;
  // The subfolder does not exist yet, so opening has to create it, and its name is not ASCII, so
  // the path must reach SQLite intact.
  auto store = open_inspiration_store(dir.path() / "灵感");
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_FALSE((*store)->recovered);
  auto& c = (*store)->conn;
  EXPECT_EQ(rows_of(c, "PRAGMA user_version"), std::vector<std::string>{"2"});
  // sqlite_master lists tables, indexes and triggers alike. The filter leaves out SQLite's own
  // entries, such as the automatic indexes behind text primary keys, which would otherwise appear
  // among the names.
  EXPECT_EQ(rows_of(c,
                    "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                    "ORDER BY name"),
            (std::vector<std::string>{"books", "drafts", "drop_supplement", "items",
                                      "items_book_created", "items_deleted", "links", "muted",
                                      "orb_commits", "orb_commits_item", "tags", "uses"}));
  EXPECT_EQ(rows_of(c, "SELECT group_concat(name) FROM pragma_table_info('drafts')"),
            std::vector<std::string>{"slot,body,book_uid,updated_at,move_book,token,image,width,"
                                     "height"});
  EXPECT_EQ(rows_of(c, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
  // SQLite holds this setting per connection and not in the file, so it has to be switched on at
  // each opening. The test of dependent rows further down relies on it.
  EXPECT_EQ(rows_of(c, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
}

TEST(InspirationStore, EarlierFilesMigrateWithTheirRows) {
  testing::TempDir dir;
  // The store that held the book registry alone.
  make_db(dir.path() / "a" / "inspiration.db",
          "CREATE TABLE books (book_uid TEXT PRIMARY KEY, title TEXT NOT NULL, path TEXT NOT NULL,"
          " names TEXT NOT NULL DEFAULT '[]');"
          "INSERT INTO books(book_uid,title,path) VALUES('w1','长河','/b/长河.qsbook');");
  // That file never set user_version, so it counts as version 0 although books already exists. The
  // first step must therefore cope with the table being there and keep its row.
  auto a = open_inspiration_store(dir.path() / "a");
  ASSERT_TRUE(a) << a.error().text();
  // The insert gave no names, so the last column shows the '[]' default of the old table.
  EXPECT_EQ(rows_of((*a)->conn, "SELECT * FROM books"),
            std::vector<std::string>{"w1|长河|/b/长河.qsbook|[]"});
  EXPECT_EQ(rows_of((*a)->conn, "PRAGMA user_version"), std::vector<std::string>{"2"});

  // A file at step 1 with a draft and an item keeps both.
  make_db(
      dir.path() / "b" / "inspiration.db",
      "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, body TEXT "
      "NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '', image TEXT, attachment TEXT, width "
      "INTEGER, height INTEGER, ocr TEXT NOT NULL DEFAULT '', source_app TEXT NOT NULL DEFAULT "
      "'', source_title TEXT NOT NULL DEFAULT '', source_url TEXT NOT NULL DEFAULT '', book_uid "
      "TEXT, starred INTEGER NOT NULL DEFAULT 0, private INTEGER NOT NULL DEFAULT 0, created_at "
      "INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);"
      "CREATE TABLE drafts (slot TEXT PRIMARY KEY, body TEXT NOT NULL, book_uid TEXT, "
      "updated_at INTEGER NOT NULL);"
      "INSERT INTO items(kind,body,created_at,updated_at) VALUES('text','旧的',5,5);"
      "INSERT INTO drafts VALUES('quick-note','半句话',NULL,9);"
      "PRAGMA user_version=1;");
  auto b = open_inspiration_store(dir.path() / "b");
  ASSERT_TRUE(b) << b.error().text();
  auto& c = (*b)->conn;
  // The old row has no values for the columns that the second step adds, so it shows their
  // defaults: move_book 0, token an empty string and image a real NULL, which rows_of spells out.
  EXPECT_EQ(rows_of(c, "SELECT slot,body,move_book,token,image FROM drafts"),
            std::vector<std::string>{"quick-note|半句话|0||NULL"});
  EXPECT_EQ(rows_of(c, "SELECT body FROM items"), std::vector<std::string>{"旧的"});
  // Both names come from the second step, so a count of 2 shows that it ran in full on a file that
  // started at step 1.
  EXPECT_EQ(rows_of(c,
                    "SELECT count(*) FROM sqlite_master WHERE name IN "
                    "('orb_commits','drop_supplement')"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(rows_of(c, "PRAGMA user_version"), std::vector<std::string>{"2"});
}

TEST(InspirationStore, ANewerFileIsRefusedAndLeftAsItWas) {
  testing::TempDir dir;
  fs::path file = dir.path() / "inspiration.db";
  // Version 3 is one past the newest that the store knows. WAL mode is recorded in the file
  // itself, which is why it is turned back below before the bytes are taken.
  make_db(file, "CREATE TABLE x(a); PRAGMA journal_mode=WAL; PRAGMA user_version=3;");
  {
    // Back to a plain journal so that the file alone holds everything.
    auto c = db::Connection::open(file, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c->exec("PRAGMA journal_mode=DELETE"));
  }
  std::string before = read_all(file);
  // The second attempt shows that the first refusal left nothing behind that would change the
  // answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto store = open_inspiration_store(dir.path());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(), "灵感库版本 3 高于当前支持的版本 2，请升级砚川。");
  }
  EXPECT_EQ(read_all(file), before);
  // Being too new is not damage: the file must not be renamed and replaced by an empty store.
  EXPECT_FALSE(fs::exists(dir.path() / "inspiration.db.broken"));
}

TEST(InspirationStore, ADamagedFileIsSetAsideUnderTheNextFreeName) {
  testing::TempDir dir;
  // Longer than SQLite's 100-byte header but without its opening signature, so SQLite reports that
  // it is not a database. An empty file would not do, as SQLite takes that for a new database.
  write_all(dir.path() / "inspiration.db", "这不是数据库，只是一段文字。" + std::string(600, 'x'));
  write_all(dir.path() / "inspiration.db.broken", "earlier");
  // With the plain name and number 1 both taken, the next free name carries number 2; the earlier
  // copies must not be overwritten.
  write_all(dir.path() / "inspiration.db.1.broken", "earlier");
  auto store = open_inspiration_store(dir.path());
  ASSERT_TRUE(store) << store.error().text();
  ASSERT_TRUE((*store)->recovered);
  EXPECT_EQ(*(*store)->recovered, dir.path() / "inspiration.db.2.broken");
  // Each of the two characters takes three bytes in UTF-8, so six bytes cover them exactly.
  EXPECT_EQ(read_all(dir.path() / "inspiration.db.2.broken").substr(0, 6), "这不");
  EXPECT_EQ(rows_of((*store)->conn, "PRAGMA user_version"), std::vector<std::string>{"2"});
}

TEST(InspirationStore, AReadableFileWithoutItemsFailsAtTheProbeAndStays) {
  testing::TempDir dir;
  // The version already reads 2, so no migration creates the missing table, and the fault comes to
  // light when the store first touches items.
  make_db(dir.path() / "inspiration.db", "CREATE TABLE other(a); PRAGMA user_version=2;");
  auto store = open_inspiration_store(dir.path());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text(), "无法读写灵感库：no such table: items");
  // The file is a valid database, so the failure is reported and the file keeps its name, unlike
  // the damaged one above.
  EXPECT_FALSE(fs::exists(dir.path() / "inspiration.db.broken"));
}

// A store in its own folder with a clock that the test can set. The clock holds a pointer to this
// object, so an instance must not be copied or moved. The folder is declared before the store and
// so is destroyed after it, once this reference to the store is gone.
struct Clocked {
  testing::TempDir dir;
  std::int64_t now = 1'800'000'000;
  std::shared_ptr<InspirationStore> store;
  Clocked() {
    auto opened = open_inspiration_store(dir.path(), [this] { return now; });
    // EXPECT is used because ASSERT contains a bare return, which a constructor does not allow.
    EXPECT_TRUE(opened) << opened.error().text();
    store = *opened;
  }
  // Inserts an item straight into the table, past the store's own functions, so an image name can
  // be anything. An empty deleted_at is stored as NULL and makes a live item; a value puts the
  // item in the trash at that second.
  std::int64_t add(std::string_view kind, std::optional<std::string> image,
                   std::optional<std::int64_t> deleted_at) {
    EXPECT_TRUE(db::execute(store->conn,
                            "INSERT INTO items(kind,image,created_at,updated_at,deleted_at) "
                            "VALUES(?1,?2,1,1,?3)",
                            kind, image, deleted_at));
    // The id belongs to the latest insert on this connection, so it has to be read before any
    // other insert.
    return store->conn.last_insert_rowid();
  }
};

TEST(InspirationStore, ThePurgeTakesWhatWasTrashedThirtyDaysAgoAndReleasesUnsharedFiles) {
  Clocked s;
  const fs::path& f = s.dir.path();
  std::string shared = stored("png"), alone = std::string(64, 'b') + ".png";
  for (auto& name : {shared, alone}) {
    write_all(inspiration_image_path(f, name), "img");
    write_all(inspiration_thumbnail_path(f, name), "thumb");
  }
  // The limit is inclusive: an item trashed exactly kTrashKeepSecs ago goes, while the next one,
  // trashed a second later, stays.
  auto due = s.add("image", shared, s.now - kTrashKeepSecs);
  auto kept_trash = s.add("image", alone, s.now - kTrashKeepSecs + 1);
  // This live item names the same picture as the due one, so the purge may delete the due row but
  // not the file.
  auto live = s.add("image", shared, std::nullopt);
  ASSERT_TRUE(purge_inspiration_trash(*s.store, false));
  EXPECT_EQ(rows_of(s.store->conn, "SELECT id FROM items ORDER BY id"),
            (std::vector<std::string>{std::to_string(kept_trash), std::to_string(live)}));
  (void)due;
  EXPECT_TRUE(fs::exists(inspiration_image_path(f, shared)));
  EXPECT_TRUE(fs::exists(inspiration_thumbnail_path(f, shared)));

  // Emptying the whole trash: the unshared picture and its thumbnail go.
  ASSERT_TRUE(purge_inspiration_trash(*s.store, true));
  EXPECT_FALSE(fs::exists(inspiration_image_path(f, alone)));
  EXPECT_FALSE(fs::exists(inspiration_thumbnail_path(f, alone)));
  EXPECT_TRUE(fs::exists(inspiration_image_path(f, shared)));
}

TEST(InspirationStore, ADraftsPictureIsKeptAndANameWithAPathIsNeverDeleted) {
  Clocked s;
  const fs::path& f = s.dir.path();
  std::string name = stored("jpg");
  write_all(inspiration_image_path(f, name), "img");
  write_all(f / "outside.png", "keep");
  ASSERT_TRUE(db::execute(
      s.store->conn, "INSERT INTO drafts(slot,body,updated_at,image) VALUES('quick-note','',1,?1)",
      name));
  // Trashed long ago and about to be purged, but the draft above still names the same picture,
  // which must therefore outlive the item.
  s.add("image", name, 1);
  // Pictures lie one folder below f, so joining this name to that folder would lead to the
  // outside.png written above. The row is purged like any other, but its name is not a stored name
  // and no file may be deleted for it.
  s.add("image", std::string("../outside.png"), 1);
  ASSERT_TRUE(purge_inspiration_trash(*s.store, true));
  EXPECT_TRUE(fs::exists(inspiration_image_path(f, name)));
  EXPECT_TRUE(fs::exists(f / "outside.png"));
  EXPECT_EQ(rows_of(s.store->conn, "SELECT count(*) FROM items"), std::vector<std::string>{"0"});
}

TEST(InspirationStore, DeletingAnItemTakesItsDependentRows) {
  Clocked s;
  auto& c = s.store->conn;
  auto id = s.add("text", std::nullopt, std::nullopt);
  ASSERT_TRUE(c.exec("INSERT INTO books VALUES('w','t','p','[]');"));
  ASSERT_TRUE(db::execute(c, "INSERT INTO tags(item_id,tag) VALUES(?1,'甲')", id));
  ASSERT_TRUE(db::execute(
      c, "INSERT INTO uses(item_id,book_uid,target,label,draft_id,at) VALUES(?1,'w','c','l',1,1)",
      id));
  ASSERT_TRUE(db::execute(c, "INSERT INTO orb_commits VALUES('tok','quick-note',?1)", id));
  // The slot holds the item's id inside a text, which a foreign key to items could not match, so
  // this row needs a removal of its own when the item goes.
  ASSERT_TRUE(db::execute(c, "INSERT INTO drafts(slot,body,updated_at) VALUES(?1,'补',1)",
                          "supplement:" + std::to_string(id)));
  ASSERT_TRUE(db::execute(c, "DELETE FROM items WHERE id=?1", id));
  // Counts cannot be negative, so a sum of 0 proves that each of the four tables is empty.
  EXPECT_EQ(rows_of(c,
                    "SELECT (SELECT count(*) FROM tags)+(SELECT count(*) FROM uses)+"
                    "(SELECT count(*) FROM orb_commits)+(SELECT count(*) FROM drafts)"),
            std::vector<std::string>{"0"});
  // An item naming a book the registry lacks is refused by the database.
  auto bad = db::execute(c,
                         "INSERT INTO items(kind,book_uid,created_at,updated_at) "
                         "VALUES('text','nope',1,1)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(InspirationError::database(bad.error()).text(),
            "无法读写灵感库：FOREIGN KEY constraint failed");
}

TEST(InspirationStore, OpeningSweepsPartFilesUnnamedFilesAndLoneThumbnails) {
  testing::TempDir dir;
  const fs::path& f = dir.path();
  ASSERT_TRUE(open_inspiration_store(f));  // the schema, to name one file in it
  std::string named = stored("png"), unnamed = std::string(64, 'c') + ".png",
              plain = std::string(64, 'd') + ".bin", lone = std::string(64, 'e') + ".gif";
  {
    // A bare connection adds the row without going through the store's opening, so no sweep runs
    // before the files are in place.
    auto c = db::Connection::open(f / "inspiration.db", db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(db::execute(*c,
                            "INSERT INTO items(kind,image,created_at,updated_at) "
                            "VALUES('image',?1,1,1)",
                            named));
  }
  write_all(inspiration_image_path(f, named), "img");
  write_all(inspiration_thumbnail_path(f, named), "t");
  write_all(inspiration_image_path(f, unnamed), "img");
  write_all(inspiration_thumbnail_path(f, unnamed), "t");
  write_all(inspiration_file_path(f, plain), "bytes");
  // A thumbnail whose picture does not exist at all, unlike the unnamed pair above, where both
  // files are present.
  write_all(inspiration_thumbnail_path(f, lone), "t");
  write_all(f / "图片" / (std::string(64, 'a') + ".part"), "half");
  // The picture it belongs to is named by an item, yet the half-written thumbnail must still go.
  write_all(f / "图片" / "缩略" / (named + ".part"), "half");
  write_all(f / "文件" / (std::string(64, 'a') + ".part"), "half");
  // Its name is not a digest, so the sweep has to leave it alone even inside the store's own
  // folder.
  write_all(f / "图片" / "readme.txt", "not ours");

  auto store = open_inspiration_store(f);
  ASSERT_TRUE(store) << store.error().text();
  std::vector<std::string> left;
  // Only the database itself is skipped, so a journal left beside it would show up in the list and
  // fail the test.
  for (auto& e : fs::recursive_directory_iterator(f))
    if (e.is_regular_file() && e.path().filename() != "inspiration.db")
      left.push_back(fs::relative(e.path(), f).string());
  // Directory order is unspecified. Sorted by bytes, digits come before letters and letters before
  // the UTF-8 bytes of the thumbnail folder's name.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"图片/" + named, "图片/readme.txt",
                                            "图片/缩略/" + named + ".webp"}));
}

TEST(InspirationStore, StoredNamesAreDigestsWithAKnownExtension) {
  struct Case {
    std::string name;
    bool ok;
  };
  std::string upper(kHex64);
  // Upper-case digits are accepted, whereas an upper-case extension is refused below. The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const Case cases[] = {
      {stored("png"), true},
      {upper + ".jpeg", true},
      {stored("webp"), true},
      {stored("bin"), true},
      {stored("PNG"), false},
      {stored("txt"), false},
      {stored("png.part"), false},
      {std::string(63, 'a') + ".png", false},
      {std::string(65, 'a') + ".png", false},
      {std::string(64, 'g') + ".png", false},
      {"../" + stored("png"), false},
      {std::string(kHex64), false},
  };
  for (auto& c : cases) EXPECT_EQ(is_stored_file_name(c.name), c.ok) << c.name;
}

TEST(InspirationStore, TakingTheStorePurgesOnceADay) {
  testing::TempDir dir;
  InspirationState state;
  state.folder = dir.path();
  std::int64_t now = 1'800'000'000;
  state.clock = [&] { return now; };
  // Counts through the same entry point that runs the daily purge, so each call may purge before
  // it counts.
  auto count = [&] {
    return with_inspiration_store(state, [](InspirationStore& s) -> Result<std::int64_t> {
      auto n = db::query_one(s.conn, "SELECT count(*) FROM items",
                             [](const db::Statement& r) { return r.int64(0); });
      return n.value().value_or(-1);
    });
  };
  // The first taking uses up the purge of the current day.
  ASSERT_EQ(count().value(), 0);
  // Trashed so that it falls due an hour into the next day.
  std::int64_t tomorrow = (now / 86400 + 1) * 86400;
  ASSERT_TRUE(with_inspiration_store(state, [&](InspirationStore& s) -> Result<void> {
    auto r = db::execute(s.conn,
                         "INSERT INTO items(kind,created_at,updated_at,deleted_at) "
                         "VALUES('text',1,1,?1)",
                         tomorrow + 3600 - kTrashKeepSecs);
    if (!r) return std::unexpected(InspirationError::database(r.error()));
    return {};
  }));
  now = tomorrow + 1800;  // a new day: purged now, while not yet due
  EXPECT_EQ(count().value(), 1);
  now = tomorrow + 7200;  // due, but the day's purge has run
  EXPECT_EQ(count().value(), 1);
  // A day after the last purge began its day, the next taking purges again, and the item is long
  // due.
  now = tomorrow + 86400;
  EXPECT_EQ(count().value(), 0);
}

}  // namespace store_test
}  // namespace quillstead::inspiration
