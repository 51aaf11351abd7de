// Where a read of another draft than the current one comes from: the book's
// main file or the draft's own file, opened read-only for this read alone.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "work/open_book.h"

namespace quillstead::chapters {

// Owns the read-only connections it opened; they close with it.
class DraftRead {
 public:
  DraftRead(db::Connection& open, std::int64_t draft_id) : open_(&open), draft_id_(draft_id) {}
  DraftRead(db::Connection main, std::optional<db::Connection> draft_file, std::int64_t draft_id)
      : main_(std::move(main)), draft_file_(std::move(draft_file)), draft_id_(draft_id) {}

  db::Connection& conn() {
    if (draft_file_) return *draft_file_;
    if (main_) return *main_;
    return *open_;
  }
  std::int64_t draft_id() const { return draft_id_; }

 private:
  db::Connection* open_ = nullptr;
  std::optional<db::Connection> main_;
  std::optional<db::Connection> draft_file_;
  std::int64_t draft_id_;
};

// The open book's own connection with `active_draft`, unless `draft_id` names
// another draft: then the main file read-only for the primary draft, or the
// draft's own file read-only ("找不到这份稿件" when it has none). The caller
// holds the open-book lock.
std::expected<DraftRead, AppError> draft_read_connection(work::OpenBook& book,
                                                         std::int64_t active_draft,
                                                         std::optional<std::int64_t> draft_id);

// The chapters of draft 1 that a live episode in some live draft's own file
// was made from. A file that cannot be opened adds nothing; a failed read of
// an opened file fails the call. `main` is a connection of the main file.
std::expected<std::unordered_set<std::int64_t>, AppError> adapted_in_draft_files(
    db::Connection& main, const std::filesystem::path& book_path);

}  // namespace quillstead::chapters
