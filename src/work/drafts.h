// The drafts services the opening and creation of books use: opening a book
// together with its current draft, and the starter rows of a new draft.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

inline constexpr std::int64_t kMainDraftId = 1;

struct OpenedDraft {
  db::Connection conn;               // read-write, repaired
  std::filesystem::path draft_file;  // the file conn is open on
  std::int64_t draft_id = kMainDraftId;
};

// Opens the main file for writing (upgrade included), settles the current
// draft, and answers the connection of the current draft's file: the main
// file, or the companion file of a screenplay draft kept in one. On failure
// every connection is closed.
// `probe`, when given, is open_work_probe's connection of the main file.
std::expected<OpenedDraft, AppError> open_book_with_drafts(
    const std::filesystem::path& main_path, const std::filesystem::path& backup_root,
    std::optional<db::Connection> probe = std::nullopt);

// Inside the caller's transaction: volume '正文' with chapter '第一章' in draft 1.
std::expected<void, AppError> insert_starter_volume(db::Connection& conn);
// A screenplay draft row ("short_drama"); fidelity 0 faithful, 1 balanced, 2 cinematic.
std::expected<std::int64_t, AppError> insert_script_draft_row(db::Connection& conn,
                                                              std::string_view title, int fidelity);
// Makes a live draft current (and, for a screenplay draft, the recent one).
// Whether the live draft is a screenplay draft; a missing or deleted draft is
// the Script failure "找不到这份稿，它可能已被删除".
std::expected<bool, AppError> draft_is_script(db::Connection& conn, std::int64_t draft_id);

std::expected<void, AppError> write_current_draft(db::Connection& conn, std::int64_t draft_id);

}  // namespace quillstead::work
