// Finding the main file of a chosen path and building the open-book record.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "work/open_book.h"

namespace quillstead::work {

// The main book file of `path`: the path itself for a main file; for a
// companion draft file, the one main file beside it with the same work_id.
std::expected<std::filesystem::path, AppError> identify_book_file(
    const std::filesystem::path& path);

// The main file to open for `path`, with the connection that found it when
// the path is a main file that can go on being opened on it.
struct BookToOpen {
  std::filesystem::path main;
  std::optional<db::Connection> conn;
};
std::expected<BookToOpen, AppError> find_book_to_open(const std::filesystem::path& path);

// The file opens read-only as a book, has no meta draft_id, and its work_id
// equals `work_id` byte for byte. Every failure is false.
bool is_main_file_of(const std::filesystem::path& path, std::string_view work_id);

// A fresh record on `conn` with every feature slot empty and a new token; the
// draft is the current one as the draft state decides (1 when unreadable).
std::unique_ptr<OpenBook> load_opened_book_state(const std::filesystem::path& main_path,
                                                 db::Connection conn);
// The same record for a draft the opener already settled: `conn` is open on
// `draft_file`, the file of draft `draft_id`.
std::unique_ptr<OpenBook> opened_book_state(const std::filesystem::path& main_path,
                                            db::Connection conn, std::int64_t draft_id,
                                            const std::filesystem::path& draft_file);

}  // namespace quillstead::work
