// The copies a book makes of itself before a change that cannot be undone (an
// upgrade, a split, a move out, a conversion): consistent copies made into a
// temporary name and then moved into place, under the book's own folder in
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
// exist yet, rebuilt by "VACUUM INTO" (so without free pages). The copy has
// exactly `mode`: private in the program's own folders, the book's own beside
// the book. After a failure nothing is at `target` and the temporary is gone.
std::expected<void, AppError> vacuum_into_copy(db::Connection& conn,
                                               const std::filesystem::path& target,
                                               ::mode_t mode = platform::kPrivateFileMode);
// The same copy taken page for page (db::copy_pages_into): the file as it
// stands, free pages included, for a copy that is only kept to go back to.
// The connection must not be in a write transaction.
std::expected<void, AppError> page_copy(db::Connection& conn, const std::filesystem::path& target,
                                        ::mode_t mode = platform::kPrivateFileMode);

// "<stem> <label> <safety stamp>.dirad" in the book's backup folder, a
// page_copy.
std::expected<std::filesystem::path, AppError> safety_backup(db::Connection& conn,
                                                             const std::filesystem::path& book_path,
                                                             const std::filesystem::path& root,
                                                             std::string_view label);

}  // namespace quillstead::work
