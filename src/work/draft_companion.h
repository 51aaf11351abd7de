// Building blocks for making a companion draft file: where it goes, the guard
// that removes half-made files, the identity stamp and the stored entry.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

// The file a companion is built under and the place it is moved to. Dropping
// the guard removes the temporary file and, when the file was moved but the
// work that refers to it was never committed, the target too: a failed run
// leaves no companion file that no committed row points to.
class CompanionFileGuard {
 public:
  CompanionFileGuard(std::filesystem::path target, std::filesystem::path temporary)
      : target_(std::move(target)), temporary_(std::move(temporary)) {}
  CompanionFileGuard(CompanionFileGuard&& other) noexcept;
  CompanionFileGuard& operator=(CompanionFileGuard&&) = delete;
  CompanionFileGuard(const CompanionFileGuard&) = delete;
  CompanionFileGuard& operator=(const CompanionFileGuard&) = delete;
  ~CompanionFileGuard();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  void set_moved() { moved_ = true; }
  void set_kept() { kept_ = true; }

 private:
  std::filesystem::path target_, temporary_;
  bool moved_ = false, kept_ = false, released_ = false;
};

// Modes for what is made beside the book: files take the book file's
// permission bits, folders those of the book's folder (less the write access
// the book itself does not give), so a private book gets private side files.
::mode_t side_file_mode(const std::filesystem::path& book_path);
::mode_t side_folder_mode(const std::filesystem::path& book_path);

// "<stem>.稿件/剧本稿-<id>.dirad" beside the book, its folder created. A copy of
// this very draft already standing there is left alone and the new file gets
// a random suffix; any other file there is refused. A temporary file left by
// an interrupted run is replaced by a new empty one with the book's mode.
std::expected<CompanionFileGuard, AppError> companion_file_paths(
    const std::filesystem::path& book_path, std::int64_t draft_id, std::string_view work_id);

// Inside the caller's transaction.
std::expected<void, AppError> set_meta_text(db::Connection& conn, std::string_view key,
                                            std::string_view value);
std::expected<void, AppError> write_companion_identity(db::Connection& conn,
                                                       std::string_view work_id,
                                                       std::int64_t draft_id);

// "<folder>/<file>" of a target from companion_file_paths.
std::string draft_file_entry(const std::filesystem::path& target);

// The draft the book file itself holds: draft 1 when it has a volume or a
// chapter, else its first inline screenplay draft (live ones first), else 1.
std::expected<std::int64_t, AppError> primary_draft_id(db::Connection& conn);

}  // namespace quillstead::work
