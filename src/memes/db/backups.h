// Complete copies of "memes.db" in the folder "备份" of the catalogue
// folder, named "memes-" + 24 zero-filled digits of the unix time in
// nanoseconds + ".db", so the names sort by time. At most three stay.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "memes/db/store.h"

namespace quillstead::memes {

inline constexpr std::string_view kBackupFolder = "备份";
inline constexpr std::size_t kKeptBackups = 3;
inline constexpr std::string_view kBackupPathUnreadable = "词库备份路径无法读取";

// "memes-<24 digits>.db".
bool is_backup_name(std::string_view name);

// VACUUM INTO a ".tmp" file, then renamed into place. The caller holds the
// store lock.
std::expected<std::filesystem::path, AppError> backup_memes_db(MemeStore& store);
// The backups of the catalogue folder, newest first; none without a folder.
std::expected<std::vector<std::filesystem::path>, AppError> list_meme_backups(
    const std::filesystem::path& catalogue_folder);
// Deletes all but the newest kKeptBackups; never fails.
void prune_meme_backups(const std::filesystem::path& catalogue_folder);

}  // namespace quillstead::memes
