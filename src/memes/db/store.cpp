/*
 * Opens the meme database and keeps it ready for use. The file is integrity-checked, then its
 * version and application id decide whether it is used, given a schema or refused. A damaged file
 * is renamed aside and a fresh one takes its place, and the search index is ensured before a store
 * is handed out. A slot holds the opened store, so later calls reuse the same connection.
 */
#include "memes/db/store.h"

#include <string>
#include <system_error>

#include "memes/db/index.h"
#include "runtime/wall_clock.h"

namespace quillstead::memes {

namespace fs = std::filesystem;

namespace {

// The column order is part of the format: a restore copies rows with SELECT *.
constexpr std::string_view kSchema =
    "CREATE TABLE memes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "site_slug TEXT UNIQUE, "
    "fields TEXT NOT NULL, "
    "site TEXT, "
    "detail TEXT, "
    "detail_error TEXT, "
    "gone INTEGER NOT NULL DEFAULT 0, "
    "author TEXT NOT NULL DEFAULT '{}', "
    "edited_revision TEXT, "
    "deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// The low byte of an extended SQLite code is its primary code: 267 & 0xff is 11, SQLITE_CORRUPT.
// Only a true answer here lets open_memes_db move the file away.
bool is_damage(const AppError& e) {
  if (e.kind() != AppError::Kind::Database) return false;
  int primary = e.database_code() & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// The tables and both header numbers are committed together, so a half-made file is never left
// carrying the id or version of a finished one.
db::Result<void> create_schema(db::Connection& conn) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto r = conn.exec(kSchema); !r) return r;
  if (auto r = conn.exec("PRAGMA application_id=" + std::to_string(kMemesAppId)); !r) return r;
  if (auto r = conn.exec("PRAGMA user_version=" + std::to_string(kMemesVersion)); !r) return r;
  return tx->commit();
}

}  // namespace

std::expected<fs::path, AppError> memes_config_dir(const fs::path& config_folder) {
  if (config_folder.empty()) return std::unexpected(AppError::meme(std::string(kNoMemesFolder)));
  return config_folder;
}

fs::path memes_folder(const fs::path& config_dir) { return config_dir / kMemesFolder; }

// Returns the loaded preferences, so a caller that passes the check needn't read them again.
std::expected<prefs::Prefs, AppError> ensure_memes_enabled(const fs::path& config_folder) {
  auto p = prefs::load_prefs(config_folder);
  if (!p.module_on("memes")) return std::unexpected(AppError::meme(std::string(kMemesOff)));
  return p;
}

// The argument 1 stops at the first problem found. Anything but "ok", including no row at all,
// becomes a SQLITE_CORRUPT error, which is_damage recognises.
db::Result<void> check_memes_integrity(db::Connection& conn) {
  auto check = db::query_text(conn, "PRAGMA quick_check(1)");
  if (!check) return std::unexpected(std::move(check.error()));
  std::string answer = check->value_or("");
  if (answer != "ok")
    return std::unexpected(AppError::database(answer, SQLITE_CORRUPT, SQLITE_CORRUPT));
  return {};
}

db::Result<bool> memes_has_tables(db::Connection& conn) {
  auto v = db::query_int64(conn, "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type='table')");
  if (!v) return std::unexpected(std::move(v.error()));
  return v->value_or(0) != 0;
}

db::Result<db::Connection> open_memes_file(const fs::path& path) {
  // Opens with the default busy time-out of 5 seconds.
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWriteCreate);
  if (!conn) return std::unexpected(std::move(conn.error()));
  // Statement journals and the search index's staging tables stay in memory:
  // a statement of a sync that rewrites thousands of rows would otherwise
  // write its journal to a temporary file page by page.
  if (auto ok = conn->exec("PRAGMA temp_store = MEMORY"); !ok)
    return std::unexpected(std::move(ok.error()));
  // A sync rewrites most of the file in one transaction: a page cache that
  // holds it writes each page once, where the default one spills to the
  // file, syncing the journal at every spill, and reads the pages back.
  if (auto ok = conn->exec("PRAGMA cache_size = -65536"); !ok)
    return std::unexpected(std::move(ok.error()));
  if (auto ok = check_memes_integrity(*conn); !ok) return std::unexpected(std::move(ok.error()));
  auto version = db::query_int64(*conn, "PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version.error()));
  auto app_id = db::query_int64(*conn, "PRAGMA application_id");
  if (!app_id) return std::unexpected(std::move(app_id.error()));
  // Unsigned, so a negative stored version such as -1 becomes 4294967295 and is refused as newer.
  auto ver = static_cast<std::uint32_t>(version->value_or(0));
  auto id = static_cast<std::int32_t>(app_id->value_or(0));

  bool create = false;
  // Tested before the id, so version 2 or above gets this answer whatever the id is.
  if (ver >= 2) return std::unexpected(AppError::meme(std::string(kMemesNewer)));
  if (id == kMemesAppId && ver == kMemesVersion) return conn;
  // Zero is what SQLite reports for a number never set. The right id with version 0 gets the
  // schema; with both at zero, only a file without tables does, so another program's database is
  // left alone.
  if (id == kMemesAppId && ver == 0) {
    create = true;
  } else if (id == 0 && ver == 0) {
    auto tables = memes_has_tables(*conn);
    if (!tables) return std::unexpected(std::move(tables.error()));
    create = !*tables;
  }
  if (!create) return std::unexpected(AppError::meme(std::string(kMemesForeign)));
  if (auto made = create_schema(*conn); !made) return std::unexpected(std::move(made.error()));
  return conn;
}

std::expected<MemeStore, AppError> open_memes_db(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  fs::path file = folder / kMemesFile;
  auto conn = open_memes_file(file);
  // Errors from the index are returned as they are; only a failure of open_memes_file can lead to
  // the replacement below.
  if (conn) {
    if (auto indexed = ensure_meme_index(*conn); !indexed)
      return std::unexpected(std::move(indexed.error()));
    return MemeStore{folder, std::move(*conn), 0, false};
  }
  // A locked, newer or foreign file ends here and stays where it is.
  if (!is_damage(conn.error())) return std::unexpected(std::move(conn.error()));

  // The clock value in the name keeps copies from earlier failures apart. If the rename fails, no
  // new file is made.
  fs::path aside = folder / (std::string(kMemesFile) + "." +
                             std::to_string(runtime::wall_clock_ns()) + ".broken");
  fs::rename(file, aside, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  auto fresh = open_memes_file(file);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (auto indexed = ensure_meme_index(*fresh); !indexed)
    return std::unexpected(std::move(indexed.error()));
  // The final `true` tells the caller that the old file was set aside.
  return MemeStore{folder, std::move(*fresh), 0, true};
}

// Rewords Database errors as Meme errors with a readable prefix; other kinds pass through
// unchanged.
AppError meme_store_error(AppError error) {
  if (error.kind() != AppError::Kind::Database) return error;
  return AppError::meme("读写梗词库时出错：" + error.data());
}

// The folder matters only while the slot is empty. A failed open leaves it empty, so the next call
// tries again. The pointer refers into the slot and is valid only while that value stays there.
std::expected<MemeStore*, AppError> slot_store(MemeStoreSlot& slot,
                                               const fs::path& catalogue_folder) {
  if (!slot.value) {
    auto opened = open_memes_db(catalogue_folder);
    if (!opened) return std::unexpected(std::move(opened.error()));
    slot.value.emplace(std::move(*opened));
  }
  return &*slot.value;
}

}  // namespace quillstead::memes
