// Creating a new book file: the sequence shared by creating and importing.
// Trim and check the title, refuse a taken name, build the schema and the
// first content (one transaction) in a hidden file beside it, and move that
// file into place, never over another, only once it is complete and synced.
// A failure, or a crash at any point, leaves nothing under the chosen name;
// what a crash leaves beside it is removed by the next create in the folder.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

// Writes the caller's content inside the open transaction.
using NewBookContent = std::function<std::expected<void, AppError>(db::Connection&)>;

struct NewBook {
  db::Connection conn;
  std::string title;  // as stored: trimmed
};

// The answered connection is open read-write on `path` itself. The file takes
// `mode` exactly when one is given (a companion takes its book's), else the
// mode of any new document.
std::expected<NewBook, AppError> create_new_book_file(const std::filesystem::path& path,
                                                      std::string_view title,
                                                      const NewBookContent& content,
                                                      std::optional<::mode_t> mode = std::nullopt);

// The starter content: a novel's first volume and chapter, or a screenplay
// draft with its first volume and episode, made current.
std::expected<void, AppError> seed_first_draft(db::Connection& conn, bool is_script);

struct ImportChapter {
  std::string title;
  std::string content;
};
struct ImportVolume {
  std::string title;
  std::vector<ImportChapter> chapters;
};

// Volumes without chapters are skipped and take no sort number; blank titles
// become "正文" and "无题"; line breaks are normalised to "\n".
std::expected<void, AppError> write_imported_volumes(const std::vector<ImportVolume>& volumes,
                                                     db::Connection& conn);
// The content of an imported book: its volumes, and the mention index over
// them, built in the same first transaction rather than in a later one.
std::expected<void, AppError> write_imported_book(const std::vector<ImportVolume>& volumes,
                                                  db::Connection& conn);

}  // namespace quillstead::work
