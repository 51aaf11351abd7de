// Companion draft files: a screenplay draft kept in its own ".dirad" file in a
// folder beside the book. The book's `drafts.file` holds a stored entry of two
// parts (folder, file); the companion carries the book's work_id and its own
// draft_id in `meta`. These find, verify, open and move such files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

struct DraftFile {
  std::int64_t draft_id = 0;
  std::string entry;  // the stored entry, e.g. "甲.稿件/第一稿.dirad"
};

// Every draft with a file, deleted ones included, by sort and id.
std::expected<std::vector<DraftFile>, AppError> list_draft_files(db::Connection& book);
// The stored entry of one draft; none for a draft kept inside the book.
std::expected<std::optional<std::string>, AppError> draft_file_path(db::Connection& book,
                                                                    std::int64_t draft_id);
std::expected<std::string, AppError> read_draft_title(db::Connection& conn, std::int64_t draft_id);

// The entry resolved beside the book; only "<folder>/<name>.dirad" with plain
// parts is accepted.
std::expected<std::filesystem::path, AppError> resolve_draft_path(
    const std::filesystem::path& book_path, std::string_view entry);
// "<stem>.稿件" beside the book.
std::filesystem::path drafts_folder_path(const std::filesystem::path& book_path);

// Whether the companion's meta names this book and draft. Never fails.
bool read_draft_identity(db::Connection& companion, std::string_view work_id,
                         std::int64_t draft_id);

// The companion file at its stored place, in the default folder, or in
// exactly one "*.稿件" folder beside the book.
std::expected<std::filesystem::path, AppError> locate_draft_file(
    const std::filesystem::path& book_path, std::string_view entry, std::string_view work_id,
    std::int64_t draft_id);

// A read-only connection to the draft's companion file, marked with the
// book's path for the biography readers.
std::expected<db::Connection, AppError> open_draft_file(db::Connection& book,
                                                        const std::filesystem::path& book_path,
                                                        const DraftFile& draft);

std::expected<void, AppError> register_catalog_path(db::Connection& conn,
                                                    const std::filesystem::path& book_path);

// A move into place that never replaces an existing target.
std::expected<void, AppError> move_draft_file(const std::filesystem::path& source,
                                              const std::filesystem::path& target);

// The author's card categories, added where the target lacks their id.
std::expected<void, AppError> copy_custom_entity_types(db::Connection& source,
                                                       db::Connection& target);

// Signed 64-bit decimal: optional sign, then digits only, within range.
std::optional<std::int64_t> parse_strict_int64(std::string_view text);

}  // namespace quillstead::work
