#include "work/connection.h"

#include <cstring>
#include <iostream>

#include "work/repair.h"
#include "work/safety_copy.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockedText = "无法锁定作品文件，请关闭其他使用该文件的程序后重试";
constexpr std::string_view kIncompleteText = "这个书籍文件不完整或已损坏，无法打开。请改用备份";

AppError damaged_error() { return AppError::script(std::string(kIncompleteText)); }

// What a failure of SQLite while opening says about the file.
AppError open_error(AppError e) {
  if (e.database_code() == SQLITE_NOTADB) return AppError::not_a_book();
  if (e.database_code() == SQLITE_CORRUPT) return damaged_error();
  return e;
}

// A FIFO or a device would hold the opening thread until someone writes to
// it, so only regular files (or links to one) reach SQLite. A missing path is
// left to the opener's own answer. The hidden file of a new book that is
// still being built, or that a crash left behind, may already hold a whole
// schema and the application id: it is never opened as a book.
std::expected<void, AppError> refuse_special_file(const fs::path& path) {
  if (names_build_file(path)) return std::unexpected(AppError::not_a_book());
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status) || fs::is_regular_file(status)) return {};
  return std::unexpected(AppError::script("这不是一个书籍文件，无法打开：" + path_text(path)));
}

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

struct MainFile {
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = 0;
  unsigned char header[100] = {};
  bool has_header = false;
};

// The connection's own handle of the file: a second descriptor of ours would
// drop the fcntl locks of every connection of this process when closed.
std::expected<MainFile, AppError> read_main_file(db::Connection& conn) {
  MainFile out;
  if (sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &out.file) != SQLITE_OK ||
      !out.file || !out.file->pMethods)
    return std::unexpected(AppError::database("无法读取书籍文件"));
  if (int rc = out.file->pMethods->xFileSize(out.file, &out.size); rc != SQLITE_OK)
    return std::unexpected(db::error_of_code(rc));
  if (out.size >= 100) {
    if (int rc = out.file->pMethods->xRead(out.file, out.header, 100, 0); rc != SQLITE_OK)
      return std::unexpected(db::error_of_code(rc));
    out.has_header = true;
  }
  return out;
}

// A file whose length is not the page count its header records lost its end
// (or gained bytes); SQLite would read the missing pages as zeros and the next
// write would build on them. Called under a read lock, so no commit is half
// written.
std::expected<void, AppError> check_file_length(db::Connection& conn) {
  auto file = read_main_file(conn);
  if (!file) return std::unexpected(file.error());
  if (file->size == 0) return {};  // an empty database, refused by its application id
  if (!file->has_header) return std::unexpected(damaged_error());
  const unsigned char* h = file->header;
  std::uint32_t page_size = (std::uint32_t{h[16]} << 8) | h[17];
  if (page_size == 1) page_size = 65536;
  // The in-header page count is only valid while its version stamp matches.
  if (std::memcmp(h + 24, h + 92, 4) != 0) return {};
  std::uint32_t pages = big_endian(h + 28);
  if (pages == 0) return {};
  if (static_cast<sqlite3_int64>(pages) * page_size != file->size)
    return std::unexpected(damaged_error());
  return {};
}

// The application id, read inside one read transaction together with the
// length check. `hot_journal` is set when a read-only connection met a
// journal left by a crash, which only a writer can roll back.
std::expected<std::int32_t, AppError> inspect_file(db::Connection& conn,
                                                   bool* hot_journal = nullptr) {
  auto tx = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
  if (!tx) return std::unexpected(open_error(tx.error()));
  auto id = db::query_int64(conn, "PRAGMA application_id");
  if (id) {
    if (auto r = check_file_length(conn); !r) return std::unexpected(r.error());
  }
  (void)tx->commit();
  if (!id) {
    if (hot_journal) *hot_journal = id.error().database_extended_code() == SQLITE_READONLY_ROLLBACK;
    return std::unexpected(open_error(id.error()));
  }
  return static_cast<std::int32_t>(id->value_or(0));
}

// SQLite rolls a hot journal back on the first read of a read-write
// connection. Only a file that shows a book's header gets one; the journal is
// never removed by hand.
std::expected<void, AppError> roll_back_hot_journal(const fs::path& path) {
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  if (!conn) return std::unexpected(open_error(conn.error()));
  conn->set_busy_timeout(db::default_busy_timeout_ms());
  auto file = read_main_file(*conn);
  if (!file) return std::unexpected(file.error());
  static constexpr char kMagic[] = "SQLite format 3";
  if (!file->has_header || std::memcmp(file->header, kMagic, sizeof kMagic) != 0 ||
      static_cast<std::int32_t>(big_endian(file->header + 68)) != kApplicationId)
    return std::unexpected(AppError::not_a_book());
  if (auto r = db::query_int64(*conn, "PRAGMA application_id"); !r)
    return std::unexpected(open_error(r.error()));
  return {};
}

}  // namespace

std::expected<db::Connection, AppError> open_work_readonly(const fs::path& path) {
  if (auto r = refuse_special_file(path); !r) return std::unexpected(r.error());
  for (bool rolled_back = false;; rolled_back = true) {
    auto conn = db::Connection::open(path, db::Connection::Mode::ReadOnly);
    if (!conn) return std::unexpected(open_error(conn.error()));
    conn->set_busy_timeout(db::default_busy_timeout_ms());
    bool hot = false;
    auto id = inspect_file(*conn, &hot);
    if (!id && hot && !rolled_back) {
      conn->close();
      if (auto r = roll_back_hot_journal(path); !r) return std::unexpected(r.error());
      continue;
    }
    if (!id) return std::unexpected(id.error());
    if (*id != kApplicationId) return std::unexpected(AppError::not_a_book());
    return std::move(*conn);
  }
}

std::expected<void, AppError> configure_work_connection(db::Connection& conn) {
  auto mode = db::query_text(conn, "PRAGMA journal_mode = DELETE");
  if (!mode) return std::unexpected(open_error(mode.error()));
  if (mode->value_or("") != "delete")
    return std::unexpected(AppError::script(std::string(kLockedText)));
  conn.set_busy_timeout(db::default_busy_timeout_ms());
  // A page cache of up to 64 MiB holds a long book's chapters between
  // commands, so a pass over the whole book (a rename preview) reads no page
  // twice from the file while the book is unchanged.
  if (auto r = conn.exec(
          "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA cache_size = -65536;");
      !r)
    return std::unexpected(open_error(r.error()));
  return {};
}

std::expected<db::Connection, AppError> open_work_connection(const fs::path& path) {
  if (auto r = refuse_special_file(path); !r) return std::unexpected(r.error());
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  if (!conn) return std::unexpected(open_error(conn.error()));
  if (auto id = inspect_file(*conn); !id) return std::unexpected(id.error());
  if (auto r = configure_work_connection(*conn); !r) return std::unexpected(r.error());
  return std::move(*conn);
}

std::expected<db::Connection, AppError> open_work_for_write(const fs::path& path,
                                                            const fs::path& backup_root) {
  std::error_code ec;
  auto metadata = fs::status(path, ec);
  if (ec || !fs::exists(metadata)) return std::unexpected(AppError::not_found(path_text(path)));
  if (auto r = refuse_special_file(path); !r) return std::unexpected(r.error());
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  if (!conn) return std::unexpected(open_error(conn.error()));
  // Every return below drops `conn`, which closes it. The first read rolls
  // back a journal left by a crash, before the length is checked.
  auto id = inspect_file(*conn);
  if (!id) return std::unexpected(id.error());
  if (*id != kApplicationId) return std::unexpected(AppError::not_a_book());
  return open_work_for_write(std::move(*conn), path, backup_root);
}

std::optional<db::Connection> open_work_probe(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || names_build_file(path)) return std::nullopt;
  // A journal beside the file may be rolled back by a first read; the
  // careful openers decide whether this file may have that done.
  if (fs::exists(fs::path(path.native() + "-journal"), ec) || ec) return std::nullopt;
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  if (!conn) return std::nullopt;
  auto id = inspect_file(*conn);
  if (!id || *id != kApplicationId) return std::nullopt;
  return std::move(*conn);
}

std::expected<db::Connection, AppError> open_work_for_write(db::Connection conn,
                                                            const fs::path& path,
                                                            const fs::path& backup_root) {
  auto version = db::query_int64(conn, "PRAGMA user_version");
  if (!version) return std::unexpected(open_error(version.error()));
  auto v = static_cast<std::int32_t>(version->value_or(0));
  bool copy = v >= 0 && v < kCurrentSchemaVersion;
  if (v == kCurrentSchemaVersion) {
    auto pending = frame_notes_need_rebuild(conn);
    if (!pending) return std::unexpected(open_error(pending.error()));
    copy = *pending;
  }
  if (copy) {
    if (auto made = make_pre_upgrade_copy(conn, path, backup_root, v); !made)
      return std::unexpected(made.error());
  }
  // Configured before the version check refuses a newer file, so it is left
  // in DELETE mode either way.
  if (auto r = configure_work_connection(conn); !r) return std::unexpected(r.error());
  if (auto r = migrate_work_db(conn); !r) return std::unexpected(r.error());
  return conn;
}

void run_upkeep_after_open(db::Connection& conn, bool recover) {
  if (auto r = repair_after_open(conn, recover); !r)
    std::cerr << "打开后的整理会在下次打开时重试：" << r.error().text() << '\n';
}

std::expected<fs::path, AppError> make_pre_upgrade_copy(db::Connection& conn,
                                                        const fs::path& book_path,
                                                        const fs::path& backup_root,
                                                        std::int32_t version) {
  auto folder = create_work_backup_dir(backup_root, book_path);
  if (!folder) return std::unexpected(folder.error());
  auto stamp = safety_stamp(conn);
  if (!stamp) return std::unexpected(stamp.error());
  fs::path target = *folder / (file_stem_text(book_path) + " 升级前 V" + std::to_string(version) +
                               " " + *stamp + ".dirad");
  if (auto r = vacuum_into_copy(conn, target); !r) return std::unexpected(r.error());
  return target;
}

}  // namespace quillstead::work
