// The copies a book makes of itself before a change that cannot be undone (an
// upgrade, a split, a move out): consistent copies by "VACUUM INTO" into a
// temporary name and then a move into place, under the book's own folder in
// the backup root. They carry a label after the stem and are never listed or
// pruned with the backups.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "platform/files.h"

namespace quillstead::work {

// "<stem>-<six hex digits of FNV-1a over the folded path>" under the root.
std::filesystem::path work_backup_dir(const std::filesystem::path& root,
                                      const std::filesystem::path& book_path);
std::string path_hash6(std::string_view path_text);
// work_backup_dir, made with any missing parents (0700, as the root when the
// program makes it); folders that exist keep their mode.
std::expected<std::filesystem::path, AppError> create_work_backup_dir(
    const std::filesystem::path& root, const std::filesystem::path& book_path);

// "yyyy-mm-dd hhmmss" in local time, "-" and 8 random hex digits.
std::expected<std::string, AppError> safety_stamp(db::Connection& conn);

// A consistent copy of the connection's database at `target`, which must not
// exist yet. The copy has exactly `mode`: private in the program's own
// folders, the book's own beside the book.
std::expected<void, AppError> vacuum_into_copy(db::Connection& conn,
                                               const std::filesystem::path& target,
                                               ::mode_t mode = platform::kPrivateFileMode);

// "<stem> <label> <safety stamp>.dirad" in the book's backup folder.
std::expected<std::filesystem::path, AppError> safety_backup(db::Connection& conn,
                                                             const std::filesystem::path& book_path,
                                                             const std::filesystem::path& root,
                                                             std::string_view label);

}  // namespace quillstead::work
