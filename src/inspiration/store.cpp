/*
 * Opens the library's database and keeps its rows and the files on disk in step. Opening checks
 * the version and migrates, sets a damaged file aside and starts afresh, then purges the trash and
 * sweeps the folders. Rows decide which files live: a stored file is deleted once no item or draft
 * names it, so rows go first and files after. A file deletion that fails is not reported, because
 * the sweep at the next opening tries again.
 */
#include "inspiration/store.h"

#include <chrono>
#include <string>
#include <vector>

#include "platform/files.h"

namespace quillstead::inspiration {

namespace fs = std::filesystem;

std::int64_t unix_now_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : secs;
}

namespace {

// Step 1 also takes the earlier store that held the book registry alone:
// its `books` rows stay as they are.
constexpr std::string_view kStep1 = R"SQL(
CREATE TABLE IF NOT EXISTS items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL CHECK (kind IN ('text','image','link','file','note')),
  body TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  image TEXT,
  attachment TEXT,
  width INTEGER,
  height INTEGER,
  ocr TEXT NOT NULL DEFAULT '',
  source_app TEXT NOT NULL DEFAULT '',
  source_title TEXT NOT NULL DEFAULT '',
  source_url TEXT NOT NULL DEFAULT '',
  book_uid TEXT REFERENCES books(book_uid),
  starred INTEGER NOT NULL DEFAULT 0,
  private INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE TABLE IF NOT EXISTS tags (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  by_ai INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (item_id, tag)
);
CREATE TABLE IF NOT EXISTS links (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  book_uid TEXT NOT NULL,
  entity_name TEXT NOT NULL,
  PRIMARY KEY (item_id, book_uid, entity_name)
);
CREATE TABLE IF NOT EXISTS uses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  book_uid TEXT NOT NULL REFERENCES books(book_uid),
  target TEXT NOT NULL,
  label TEXT NOT NULL,
  draft_id INTEGER NOT NULL,
  at INTEGER NOT NULL,
  UNIQUE (item_id, book_uid, target, draft_id)
);
CREATE TABLE IF NOT EXISTS muted (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  book_uid TEXT NOT NULL,
  PRIMARY KEY (item_id, book_uid)
);
CREATE TABLE IF NOT EXISTS drafts (
  slot TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  book_uid TEXT,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS books (
  book_uid TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  path TEXT NOT NULL,
  names TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS items_book_created ON items(book_uid, created_at DESC);
CREATE INDEX IF NOT EXISTS items_deleted ON items(deleted_at);
)SQL";

// Unlike step 1, this step cannot run twice: a second ADD COLUMN of the same name is an error, so
// it relies on user_version being right. The trigger removes the draft tied to an item by its slot
// text alone, which no foreign key can do: deleting item 42 drops the slot 'supplement:42'.
constexpr std::string_view kStep2 = R"SQL(
ALTER TABLE drafts ADD COLUMN move_book INTEGER NOT NULL DEFAULT 0;
ALTER TABLE drafts ADD COLUMN token TEXT NOT NULL DEFAULT '';
ALTER TABLE drafts ADD COLUMN image TEXT;
ALTER TABLE drafts ADD COLUMN width INTEGER;
ALTER TABLE drafts ADD COLUMN height INTEGER;
CREATE TABLE orb_commits (
  token TEXT PRIMARY KEY,
  slot TEXT NOT NULL,
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE
);
CREATE INDEX orb_commits_item ON orb_commits(item_id);
CREATE TRIGGER drop_supplement AFTER DELETE ON items BEGIN
  DELETE FROM drafts WHERE slot = 'supplement:' || OLD.id;
END;
)SQL";

// Entry n - 1 brings a store to version n. A new step goes at the end, together with a raised
// kStoreVersion, since migrate() indexes this array up to that number.
constexpr std::string_view kSteps[] = {kStep1, kStep2};

InspirationError db_error(const AppError& e) { return InspirationError::database(e); }
InspirationError io_error(const std::error_code& ec) {
  return InspirationError::io(AppError::io(ec).data());
}

Result<void> migrate(db::Connection& conn, std::int32_t from) {
  // A new file reports version 0 and runs steps 1 and 2; a store at version 1 runs step 2 alone;
  // one at version 2 skips the loop.
  for (std::int32_t step = from + 1; step <= kStoreVersion; ++step) {
    auto tx = db::Transaction::begin_deferred(conn, db::Deferred::SchemaUpgrade);
    if (!tx) return std::unexpected(db_error(tx.error()));
    if (auto r = conn.exec(kSteps[step - 1]); !r) return std::unexpected(db_error(r.error()));
    // Written in the same transaction as the step, so schema and number change together. A step
    // that breaks off leaves the old number and is run again at the next opening.
    if (auto r = conn.exec("PRAGMA user_version=" + std::to_string(step)); !r)
      return std::unexpected(db_error(r.error()));
    if (auto r = tx->commit(); !r) return std::unexpected(db_error(r.error()));
  }
  return {};
}

// A damaged file goes aside under the first free ".broken" name.
Result<fs::path> set_aside(const fs::path& file) {
  fs::path folder = file.parent_path();
  fs::path target = folder / "inspiration.db.broken";
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a taken name. The
  // search matters because a rename may replace an existing target: with ".broken" taken, the next
  // tries are "inspiration.db.1.broken" and "inspiration.db.2.broken".
  for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n)
    target = folder / ("inspiration.db." + std::to_string(n) + ".broken");
  fs::rename(file, target, ec);
  if (ec) return std::unexpected(io_error(ec));
  return target;
}

bool is_part_file(const fs::path& p) { return p.extension() == ".part"; }

// What an interrupted write, a failed release or an intake that stopped
// between the thumbnail and its image left on disk: ".part" files, stored
// files that no row names, thumbnails without their image.
void sweep_files(InspirationStore& store) {
  std::vector<std::pair<std::string, bool>> stored;  // name, is_image
  const fs::path images = store.folder / "图片";
  const fs::path files = store.folder / "文件";
  const fs::path thumbs = images / "缩略";
  // Each entry's own failures leave it in place and the walk goes on.
  auto each_file = [](const fs::path& dir, auto&& fn) {
    std::error_code walk;
    for (fs::directory_iterator it(dir, walk), end; !walk && it != end; it.increment(walk)) {
      std::error_code ignored;
      if (it->is_regular_file(ignored)) fn(it->path());
    }
  };
  // The walk does not descend, so the thumbnail folder inside the image folder is skipped here.
  // The flag remembers which folder a name came from, as release needs it to build the path.
  for (const auto& [dir, is_image] : {std::pair{images, true}, std::pair{files, false}})
    each_file(dir, [&, is_image = is_image](const fs::path& p) {
      std::string name = p.filename().string();
      std::error_code ignored;
      if (is_part_file(p))
        fs::remove(p, ignored);
      else if (is_stored_file_name(name))
        stored.emplace_back(std::move(name), is_image);
    });
  // Release asks the database about each name and keeps those still in use. When that query fails
  // the file stays, and the sweep goes on with the next.
  for (auto& [name, is_image] : stored) (void)release_inspiration_file(store, name, is_image);
  // Runs after the releases, so an image deleted just above already counts as missing for its
  // thumbnail.
  each_file(thumbs, [&](const fs::path& p) {
    // A thumbnail's name is the whole image name plus ".webp", so stem() gives the image name
    // back: "<64 hex>.png.webp" becomes "<64 hex>.png".
    std::string image = p.stem().string();
    std::error_code ignored;
    if (is_part_file(p) || (p.extension() == ".webp" && is_stored_file_name(image) &&
                            !fs::exists(images / image, ignored)))
      fs::remove(p, ignored);
  });
}

}  // namespace

Result<db::Connection> open_inspiration_db(const fs::path& file) {
  // A database that SQLite then creates there is never readable by others.
  (void)platform::reserve_private_file(file);
  auto conn = db::Connection::open(file, db::Connection::Mode::ReadWriteCreate);
  if (!conn) return std::unexpected(db_error(conn.error()));
  if (auto r = conn->exec("PRAGMA foreign_keys=ON"); !r)
    return std::unexpected(db_error(r.error()));
  auto version = db::query_one(*conn, "PRAGMA user_version",
                               [](const db::Statement& row) { return row.int64(0); });
  if (!version) return std::unexpected(db_error(version.error()));
  std::int64_t v = version->value_or(0);
  // Checked before the journal mode is set, so a newer file is not touched.
  if (v < 0 || v > kStoreVersion)
    return std::unexpected(InspirationError::message(
        "灵感库版本 " + std::to_string(static_cast<std::int32_t>(v)) + " 高于当前支持的版本 " +
        std::to_string(kStoreVersion) + "，请升级砚川。"));
  // A rollback journal, deleted after each transaction, instead of a write-ahead log. The mode of
  // a WAL database is stored in its file, so this also converts such a file back.
  if (auto r = conn->exec("PRAGMA journal_mode=DELETE"); !r)
    return std::unexpected(db_error(r.error()));
  if (auto r = migrate(*conn, static_cast<std::int32_t>(v)); !r) return std::unexpected(r.error());
  // Reads the schema: a damaged or foreign file fails here at the latest.
  if (auto probe = conn->prepare("SELECT id FROM items LIMIT 1"); !probe)
    return std::unexpected(db_error(probe.error()));
  return std::move(*conn);
}

Result<std::shared_ptr<InspirationStore>> open_inspiration_store(const fs::path& folder,
                                                                 Clock clock) {
  if (auto made = platform::create_folders(folder); !made)
    return std::unexpected(io_error(made.error()));
  fs::path file = folder / "inspiration.db";
  std::optional<fs::path> recovered;
  auto conn = open_inspiration_db(file);
  // Just these two codes mean the file itself is bad. A locked database, a failed disk access or a
  // version too new is returned as it is, so a file that may be healthy is not moved away. The
  // second opening is not retried.
  if (!conn && conn.error().kind() == InspirationError::Kind::Database &&
      (conn.error().database_code() == SQLITE_CORRUPT ||
       conn.error().database_code() == SQLITE_NOTADB)) {
    auto aside = set_aside(file);
    if (!aside) return std::unexpected(aside.error());
    recovered = std::move(*aside);
    conn = open_inspiration_db(file);
  }
  if (!conn) return std::unexpected(conn.error());
  auto store = std::make_shared<InspirationStore>();
  store->folder = folder;
  store->recovered = std::move(recovered);
  store->conn = std::move(*conn);
  store->clock = std::move(clock);
  // The purge below counts as this day's, so the day is noted from the store's own clock, which
  // has to be in place first.
  store->last_purge_day = day_of(store->now());
  if (auto r = purge_inspiration_trash(*store, false); !r) return std::unexpected(r.error());
  // After the purge, so files whose release failed there get a second try at once.
  sweep_files(*store);
  return store;
}

Result<void> purge_inspiration_trash(InspirationStore& store, bool all) {
  std::int64_t now = store.now();
  // Without `all`, a clock at 10,000,000 gives the cutoff 7,408,000, and items trashed at or
  // before that second go. A clock at 0 gives a negative cutoff, which no ordinary time reaches.
  // INT64_MAX takes each trashed item; live ones stay in both cases, since a NULL deleted_at fails
  // the comparison.
  std::int64_t cutoff = all ? INT64_MAX : (now > 0 ? now : 0) - kTrashKeepSecs;
  // The names are read before the DELETE, which takes them away, and released after it, since
  // until then the trashed rows would still count as users of the files.
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> files;
  if (auto r = db::for_each_row(
          store.conn, "SELECT DISTINCT image,attachment FROM items WHERE deleted_at <= ?1",
          [&](const db::Statement& row) {
            files.emplace_back(row.optional_text(0), row.optional_text(1));
          },
          cutoff);
      !r)
    return std::unexpected(db_error(r.error()));
  if (auto r = db::execute(store.conn, "DELETE FROM items WHERE deleted_at <= ?1", cutoff); !r)
    return std::unexpected(db_error(r.error()));
  // The rows are gone: that is the answer. A file that cannot be released
  // now is swept when the store next opens.
  for (auto& [image, attachment] : files) {
    if (image) (void)release_inspiration_file(store, *image, true);
    if (attachment) (void)release_inspiration_file(store, *attachment, false);
  }
  return {};
}

Result<void> release_inspiration_file(InspirationStore& store, std::string_view name,
                                      bool is_image) {
  // Such a name is not ours to delete: it answers success and is not turned into a path, so
  // "../x.png" cannot lead out of the folder.
  if (!is_stored_file_name(name)) return {};
  // Both item columns are checked whichever kind is being released, and trashed items count too.
  // Several rows can therefore share one file, which goes when the last of them is gone.
  auto used = db::query_one(
      store.conn,
      "SELECT EXISTS(SELECT 1 FROM items WHERE image=?1 OR attachment=?1 UNION ALL "
      "SELECT 1 FROM drafts WHERE image=?1)",
      [](const db::Statement& row) { return row.int64(0) != 0; }, name);
  if (!used) return std::unexpected(db_error(used.error()));
  if (used->value_or(false)) return {};
  std::error_code ignored;
  fs::remove(is_image ? inspiration_image_path(store.folder, name)
                      : inspiration_file_path(store.folder, name),
             ignored);
  if (is_image) fs::remove(inspiration_thumbnail_path(store.folder, name), ignored);
  return {};
}

bool is_stored_file_name(std::string_view name) {
  // The first dot must stand at index 64, which rules out shorter and longer names and makes both
  // substr calls below valid. The digits may be of either case, but the extension must match
  // exactly: "PNG", an empty one and "png.webp" are refused.
  auto dot = name.find('.');
  if (dot != 64) return false;
  for (char c : name.substr(0, 64)) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  auto ext = name.substr(65);
  for (std::string_view ok : {"png", "jpg", "gif", "bmp", "bin", "jpeg", "webp"})
    if (ext == ok) return true;
  return false;
}

// The three path builders join the name unchecked; a name from elsewhere should pass
// is_stored_file_name() first.
fs::path inspiration_image_path(const fs::path& folder, std::string_view name) {
  return folder / "图片" / fs::path(std::string(name));
}

fs::path inspiration_file_path(const fs::path& folder, std::string_view name) {
  return folder / "文件" / fs::path(std::string(name));
}

fs::path inspiration_thumbnail_path(const fs::path& folder, std::string_view name) {
  // Appended, not swapped for the old extension, so a ".png" and a ".jpg" with the same digits get
  // separate thumbnails and the sweep can recover the image name.
  return folder / "图片" / "缩略" / fs::path(std::string(name) + ".webp");
}

}  // namespace quillstead::inspiration
