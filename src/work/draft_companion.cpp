/*
 * Works out the place, permission bits and identity of a companion file and picks the draft that
 * the book file itself holds. companion_file_paths reserves an empty temporary file and hands it
 * over in a guard; the caller fills it, moves it to the target and reports each stage to the
 * guard, which cleans up whatever was not finished.
 */
#include "work/draft_companion.h"

#include <utility>

#include "platform/files.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/paths.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {}  // namespace

::mode_t side_file_mode(const fs::path& book_path) {
  // The mask drops execute and special bits, so a book with 0755 gives side files 0644.
  return platform::permission_bits(book_path).value_or(platform::kPrivateFileMode) & 0666;
}

::mode_t side_folder_mode(const fs::path& book_path) {
  // A bare file name has no parent path; its folder is the current one.
  fs::path folder = book_path.parent_path().empty() ? fs::path(".") : book_path.parent_path();
  auto bits = platform::permission_bits(folder);
  if (!bits) return platform::kPrivateFolderMode;
  // A book in a shared folder such as /tmp must not get a companion folder
  // that others may write into.
  ::mode_t not_writable = ~side_file_mode(book_path) & 0022;
  // For a book with 0644 both write bits in 0022 are taken away, so a folder with 0777 gives 0755.
  // For a book with 0664 only the write bit for others goes, so 0775 stays 0775.
  return *bits & ~not_writable;
}

// The source is marked released, so its destructor leaves the files to the new guard.
CompanionFileGuard::CompanionFileGuard(CompanionFileGuard&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      moved_(other.moved_),
      kept_(other.kept_),
      released_(std::exchange(other.released_, true)) {}

CompanionFileGuard::~CompanionFileGuard() {
  if (released_) return;
  std::error_code ignored;
  // After a move the temporary name is normally gone already, and removing a missing file is no
  // error.
  fs::remove(temporary_, ignored);
  if (moved_ && !kept_) fs::remove(target_, ignored);
}

std::expected<CompanionFileGuard, AppError> companion_file_paths(const fs::path& book_path,
                                                                 std::int64_t draft_id,
                                                                 std::string_view work_id) {
  std::string id = std::to_string(draft_id);
  auto target =
      resolve_draft_path(book_path, file_stem_text(book_path) + ".稿件/剧本稿-" + id + ".dirad");
  if (!target) return std::unexpected(target.error());

  if (auto made =
          platform::create_folders(drafts_folder_path(book_path), side_folder_mode(book_path));
      !made)
    return std::unexpected(AppError::io(made.error()));
  std::error_code ec;

  // Only an entry the file system reports counts as taken; one that cannot be
  // inspected at all counts as free.
  if (fs::exists(fs::symlink_status(*target, ec)) && !ec) {
    auto there = open_work_readonly(*target);
    if (!there || !read_draft_identity(*there, work_id, draft_id))
      return std::unexpected(AppError::already_exists(path_text(*target)));
    // Eight random bytes give a suffix of 16 hex digits.
    auto hex = db::query_text(*there, "SELECT lower(hex(randomblob(8)))");
    if (!hex) return std::unexpected(hex.error());
    *target = target->parent_path() / ("剧本稿-" + id + "-" + hex->value_or("") + ".dirad");
  }

  // The temporary file stands in the target's own folder, so the later move stays within it. For
  // draft 7 the name is "剧本稿-7.<work id>.tmp", the same on each run as long as the target has no
  // suffix, which is how a leftover is found and replaced.
  fs::path temporary = *target;
  temporary.replace_extension(std::string(work_id) + ".tmp");
  fs::remove(temporary, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  // Something put at the name since the removal is refused, never written through.
  auto reserved = platform::create_exclusive(temporary, side_file_mode(book_path));
  if (!reserved) return std::unexpected(AppError::io(reserved.error()));
  return CompanionFileGuard(std::move(*target), std::move(temporary));
}

std::expected<void, AppError> set_meta_text(db::Connection& conn, std::string_view key,
                                            std::string_view value) {
  if (auto r = db::execute(
          conn,
          "INSERT INTO meta VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value", key,
          value);
      !r)
    return std::unexpected(r.error());
  return {};
}

std::expected<void, AppError> write_companion_identity(db::Connection& conn,
                                                       std::string_view work_id,
                                                       std::int64_t draft_id) {
  if (auto r = set_meta_text(conn, "work_id", work_id); !r) return r;
  // Not sent through set_meta_text, because the id is bound as an integer and not as text.
  if (auto r = db::execute(
          conn,
          "INSERT INTO meta VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
          "draft_id", draft_id);
      !r)
    return std::unexpected(r.error());
  return {};
}

std::string draft_file_entry(const fs::path& target) {
  return valid_utf8(target.parent_path().filename().native()) + "/" +
         valid_utf8(target.filename().native());
}

std::expected<std::int64_t, AppError> primary_draft_id(db::Connection& conn) {
  // COALESCE takes the first branch that finds a row. When draft 1 is empty and the inline
  // screenplays are 4 (deleted) and 6 (live), the answer is 6, since the deleted_at test sorts
  // live rows first. The final 1 also answers for a book with no matching draft at all, so a
  // result of 1 does not prove that draft 1 has content.
  auto id = db::query_int64(
      conn,
      "SELECT COALESCE( (SELECT id FROM drafts WHERE id=1 AND file IS NULL AND (EXISTS (SELECT 1 "
      "FROM volumes "
      "WHERE draft_id=1) OR EXISTS (SELECT 1 FROM chapters WHERE draft_id=1))), (SELECT id FROM "
      "drafts WHERE "
      "kind='script' AND file IS NULL ORDER BY deleted_at IS NOT NULL, sort, id LIMIT 1), 1)");
  if (!id) return std::unexpected(id.error());
  return id->value_or(1);
}

}  // namespace quillstead::work
