#include "work/connection.h"

#include "backup/backup.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

AppError db_error(const db::Error& e) { return e.to_app_error(); }

constexpr std::string_view kLockedText = "无法锁定作品文件，请关闭其他使用该文件的程序后重试";

}  // namespace

std::expected<db::Connection, AppError> open_work_readonly(const fs::path& path) {
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadOnly);
  if (!conn) return std::unexpected(db_error(conn.error()));
  conn->set_busy_timeout(kBusyTimeoutMs);
  auto id = db::query_int64(*conn, "PRAGMA application_id");
  if (!id) return std::unexpected(db_error(id.error()));
  if (static_cast<std::int32_t>(id->value_or(0)) != kApplicationId) return std::unexpected(AppError::not_a_book());
  return std::move(*conn);
}

std::expected<void, AppError> configure_work_connection(db::Connection& conn) {
  auto mode = db::query_text(conn, "PRAGMA journal_mode = DELETE");
  if (!mode) return std::unexpected(db_error(mode.error()));
  if (mode->value_or("") != "delete") return std::unexpected(AppError::script(std::string(kLockedText)));
  conn.set_busy_timeout(kBusyTimeoutMs);
  // A larger page cache than SQLite's 2 MB: the word count of a draft sits
  // behind each chapter's text in the row, so summing it walks every text's
  // overflow pages, and every save answers that sum.
  if (auto r = conn.exec(
          "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA cache_size = -32768;");
      !r)
    return std::unexpected(db_error(r.error()));
  return {};
}

std::expected<db::Connection, AppError> open_work_connection(const fs::path& path) {
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  if (!conn) return std::unexpected(db_error(conn.error()));
  if (auto r = configure_work_connection(*conn); !r) return std::unexpected(r.error());
  return std::move(*conn);
}

std::expected<db::Connection, AppError> open_work_for_write(const fs::path& path,
                                                            const fs::path& backup_root) {
  std::error_code ec;
  auto metadata = fs::status(path, ec);
  if (ec || !fs::exists(metadata)) return std::unexpected(AppError::not_found(path_text(path)));
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  if (!conn) return std::unexpected(db_error(conn.error()));
  // Every return below drops `conn`, which closes it.
  auto id = db::query_int64(*conn, "PRAGMA application_id");
  if (!id) {
    if (id.error().code == SQLITE_NOTADB) return std::unexpected(AppError::not_a_book());
    return std::unexpected(db_error(id.error()));
  }
  if (static_cast<std::int32_t>(id->value_or(0)) != kApplicationId) return std::unexpected(AppError::not_a_book());

  auto version = db::query_int64(*conn, "PRAGMA user_version");
  if (!version) return std::unexpected(db_error(version.error()));
  auto v = static_cast<std::int32_t>(version->value_or(0));
  bool copy = v >= 0 && v < kCurrentSchemaVersion;
  if (v == kCurrentSchemaVersion) {
    auto pending = frame_notes_need_rebuild(*conn);
    if (!pending) return std::unexpected(db_error(pending.error()));
    copy = *pending;
  }
  if (copy) {
    if (auto made = make_pre_upgrade_copy(*conn, path, backup_root, v); !made)
      return std::unexpected(made.error());
  }
  // Configured before the version check refuses a newer file, so it is left
  // in DELETE mode either way.
  if (auto r = configure_work_connection(*conn); !r) return std::unexpected(r.error());
  if (auto r = migrate_work_db(*conn); !r) return std::unexpected(r.error());
  return std::move(*conn);
}

std::expected<fs::path, AppError> make_pre_upgrade_copy(db::Connection& conn, const fs::path& book_path,
                                                        const fs::path& backup_root, std::int32_t version) {
  auto folder = backup::create_work_backup_dir(backup_root, book_path);
  if (!folder) return std::unexpected(folder.error());
  auto stamp = backup::safety_stamp(conn);
  if (!stamp) return std::unexpected(stamp.error());
  fs::path target = *folder / (file_stem_text(book_path) + " 升级前 V" + std::to_string(version) +
                               " " + *stamp + ".dirad");
  if (auto r = backup::vacuum_into_copy(conn, target); !r) return std::unexpected(r.error());
  return target;
}

}  // namespace quillstead::work
