// The three ways to open a book or companion file, so that the format checks,
// the lock behaviour and the upgrade path are the same everywhere.
//
// - open_work_readonly: a short read-only connection; checks the application id.
// - open_work_connection: read-write to a file already known to be a current
//   book (the open book, its companion files); checks nothing.
// - open_work_for_write: read-write for work; checks format and version, makes
//   a copy before a schema change, configures and migrates.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "work/migrate.h"
#include "work/paths.h"

namespace quillstead::work {

std::expected<db::Connection, AppError> open_work_readonly(const std::filesystem::path& path);
std::expected<db::Connection, AppError> open_work_connection(const std::filesystem::path& path);
std::expected<db::Connection, AppError> open_work_for_write(
    const std::filesystem::path& path, const std::filesystem::path& backup_root);

// The read-write connection of a plain file that reads as a book, its format
// checked as open_work_for_write checks it, so that an open can go on with
// it; empty whenever that is not so or a crash left a journal beside it, and
// the careful openers then give their own answer.
std::optional<db::Connection> open_work_probe(const std::filesystem::path& path);
// open_work_for_write on such a connection: the steps after its format check.
std::expected<db::Connection, AppError> open_work_for_write(
    db::Connection conn, const std::filesystem::path& path,
    const std::filesystem::path& backup_root);

// Journal mode DELETE (never WAL), the default busy timeout, foreign keys on,
// synchronous FULL. Fails when another program keeps the file in another mode.
std::expected<void, AppError> configure_work_connection(db::Connection& conn);

// The upkeep after a file is opened for work (repair_after_open). It only
// tidies what can be rebuilt, so a file that cannot take writes now (a full
// disk) still opens; a failed upkeep rolls back and runs again next time.
void run_upkeep_after_open(db::Connection& conn, bool recover);

// A consistent copy of the still unmigrated file into the book's backup
// folder, named "<stem> 升级前 V<v> <time>-<hex>.dirad".
std::expected<std::filesystem::path, AppError> make_pre_upgrade_copy(
    db::Connection& conn, const std::filesystem::path& book_path,
    const std::filesystem::path& backup_root, std::int32_t version);

}  // namespace quillstead::work
