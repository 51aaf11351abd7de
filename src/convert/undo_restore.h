// Taking a screenplay draft back to before its last conversion: the setting
// tables come back from the safety copy the conversion took, the episodes it
// generated go to the trash and its undo record is removed, all in one
// transaction, and only while nothing the conversion produced has changed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/conversion_undo.h"

namespace quillstead::convert {

inline constexpr std::string_view kNoUndoText = "没有可撤销的转换";
inline constexpr std::string_view kNoBackupText = "找不到转换前的备份，可手动删除生成的集";
inline constexpr std::string_view kOtherBackupText = "转换前的备份不属于这份稿";
inline constexpr std::string_view kUndoChangedText =
    "转换后的剧集、设定或故事脉络已改动，可手动删除生成的集";

// Where the book's safety copies are: the book's folder under the backup root.
struct BackupPlace {
  std::filesystem::path book_path;  // the main file
  std::filesystem::path root;
};

// The copy the record names, when it is a regular file (no link) directly in
// the book's backup folder; otherwise Script kNoBackupText. The record comes
// from the file and is not trusted to name anything else.
std::expected<std::filesystem::path, AppError> checked_backup_path(
    const script::ConversionUndo& record, const BackupPlace& place);

// Restores `draft` (the open draft's connection) from the copy at `copy`,
// which checked_backup_path accepted: the copy must be this draft's (same
// work and draft id), the undo still possible and the story weave sound.
// `now_micros` is the time written into what goes to the trash: cards take
// SQLite's datetime form, as the card trash's other writers do; episodes the
// ISO form of chapters. After any failure the draft, its record and the copy
// are as they were.
std::expected<void, AppError> undo_conversion(db::Connection& draft,
                                              const script::ConversionUndo& record,
                                              const std::filesystem::path& copy,
                                              std::int64_t now_micros);

// The work and draft ids pruning has read from the copies in a book's backup
// folder, by path, with the file's size and write time then. A copy is never
// written again once in place, so one found to be another draft's is not
// opened again while it stands as it was; one that names the draft pruned is
// always read again before it goes.
struct CopyIdentities {
  struct Seen {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
    std::optional<std::string> work_id;
    std::optional<std::string> draft_id;
  };
  std::map<std::filesystem::path, Seen> copies;
};

// Removes the draft's "转换前" copies in the book's backup folder other than
// those in `keep`; a copy is the draft's when its work and draft ids are.
// Best effort: a copy that cannot be read or removed stays. Answers how many
// went. `seen`, when given, is kept by the caller from one pruning of the
// book to the next.
std::size_t prune_conversion_backups(db::Connection& draft, const BackupPlace& place,
                                     const std::set<std::filesystem::path>& keep,
                                     CopyIdentities* seen = nullptr);

// Notes in `seen` a copy just taken of `draft`, as it stands now, under the
// draft's ids: a pruning of another draft then leaves it without opening it.
// Nothing is noted when the ids or the file cannot be read.
void note_draft_copy(db::Connection& draft, const std::filesystem::path& copy,
                     CopyIdentities& seen);

}  // namespace quillstead::convert
