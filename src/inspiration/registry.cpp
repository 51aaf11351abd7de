#include "inspiration/registry.h"

#include "platform/files.h"

namespace quillstead::inspiration {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS books (\n"
    "  book_uid TEXT PRIMARY KEY,\n"
    "  title TEXT NOT NULL,\n"
    "  path TEXT NOT NULL,\n"
    "  names TEXT NOT NULL DEFAULT '[]'\n"
    ");";

db::Result<db::Connection> open_with_schema(const fs::path& file) {
  // A failure shows when SQLite cannot open the name either.
  (void)platform::reserve_private_file(file);
  auto conn = db::Connection::open(file, db::Connection::Mode::ReadWriteCreate);
  if (!conn) return conn;
  if (auto r = conn->exec(kSchema); !r) return std::unexpected(r.error());
  return conn;
}

bool is_damage(const AppError& e) {
  return e.database_code() == SQLITE_NOTADB || e.database_code() == SQLITE_CORRUPT;
}

}  // namespace

std::int64_t days_since_epoch(std::chrono::system_clock::time_point now) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return secs <= 0 ? 0 : secs / 86400;
}

std::expected<std::shared_ptr<InspirationStore>, AppError> open_inspiration_store(
    const fs::path& folder) {
  if (auto made = platform::create_folders(folder); !made)
    return std::unexpected(AppError::io(made.error()));
  std::error_code ec;
  fs::path file = folder / "inspiration.db";
  auto conn = open_with_schema(file);
  if (!conn && is_damage(conn.error())) {
    fs::rename(file, folder / "inspiration.db.broken", ec);
    if (ec) return std::unexpected(AppError::io(ec));
    conn = open_with_schema(file);
  }
  if (!conn) return std::unexpected(conn.error());
  auto store = std::make_shared<InspirationStore>();
  store->conn = std::move(*conn);
  return store;
}

std::expected<void, AppError> purge_inspiration_trash(InspirationStore&, std::int64_t, bool) {
  // The store holds only the book registry so far; the item tables, and with
  // them the trash, come with the library itself.
  return {};
}

std::expected<void, AppError> upsert_book_registry(db::Connection& conn, std::string_view book_uid,
                                                   std::string_view title, std::string_view path) {
  if (auto r = db::execute(conn,
                           "INSERT INTO books(book_uid,title,path) VALUES(?1,?2,?3)\n"
                           "             ON CONFLICT(book_uid) DO UPDATE SET "
                           "title=excluded.title,path=excluded.path",
                           book_uid, title, path);
      !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::inspiration
