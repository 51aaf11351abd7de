// Copies of books outside their folder: one folder per book under the backup
// root (work/safety_copy.h), consistent copies of the book and its companion
// files, pruning to the newest ten plus one per day of the last fourteen days
// with copies.
//
// Backups are named "<stem> <yyyy-mm-dd hhmmss>[-nnnn]" (".dirad" for a
// single file, a folder when the book has companion files); safety and
// upgrade copies carry a label after the stem and are never listed or pruned.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/record.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "prefs/prefs.h"
#include "work/companion.h"
#include "work/safety_copy.h"

namespace quillstead::backup {

// backupDir as stored (a relative one under the data folder), else
// "小说备份" in Documents, else "备份" in the data folder.
std::filesystem::path backup_root_dir(const platform::Folders& folders, const prefs::Prefs& prefs);

// "yyyy-mm-dd hhmmss" in local time.
std::expected<std::string, AppError> backup_stamp(db::Connection& conn);

struct BackupEntry {
  std::string stamp;  // with a counter suffix, without ".dirad"
  std::filesystem::path path;
};

// Newest first; an unreadable folder gives an empty list.
std::vector<BackupEntry> list_work_backups(const std::filesystem::path& root,
                                           const std::filesystem::path& book_path);
// Whether `rest` (the name after "<stem> ", ".dirad" cut) is a backup stamp.
bool is_backup_stamp(std::string_view rest);

std::optional<std::int64_t> file_modified_time(const std::filesystem::path& path);
std::optional<std::int64_t> newest_time(const std::vector<FileStamp>& signature);

std::expected<void, AppError> backup_companion_files(db::Connection& main,
                                                     const std::filesystem::path& book_path,
                                                     const std::vector<work::DraftFile>& entries,
                                                     const std::filesystem::path& target);

// The first free name for a backup with this stamp: the plain stamp, then
// "-0001" upward; "-9999" is taken without checking.
std::filesystem::path next_backup_target(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view stamp, bool single_file);

// Which of the listed backups (newest first) the keeping rule keeps.
std::vector<bool> backups_to_keep(const std::vector<BackupEntry>& newest_first);
void prune_work_backups(const std::filesystem::path& root, const std::filesystem::path& book_path);

// Copies the book at `book_path` into its folder under `root` unless `force`
// is off and `record` shows the files unchanged since the last copy, then
// prunes; `record` is brought up to date. The caller holds the locks of the
// open book and of the record. Answers the new copy's path, or none when
// nothing was copied. `open_main`, the open book's own connection to its main
// file, if given, reads which files make up the book; a copy always reads
// through a connection of its own.
std::expected<std::optional<std::filesystem::path>, AppError> backup_book(
    const std::filesystem::path& root, const std::filesystem::path& book_path, BackupRecord& record,
    bool force, db::Connection* open_main = nullptr);

struct BackupStatus {
  std::string folder;
  std::optional<std::string> last;  // "yyyy-mm-dd hh:mm"
};
BackupStatus read_backup_status(const platform::Folders& folders,
                                const std::filesystem::path& book_path);

}  // namespace quillstead::backup
