/*
 * Makes copies of a book's database and names the folder and file they go to. Both kinds of copy
 * pass through copy_through_temporary, which fills a temporary file and moves it to the target
 * only after success. safety_backup joins the steps: folder, stamp, then a page copy under the
 * combined name.
 */
#include "work/safety_copy.h"

#include <cstdio>

#include "db/page_copy.h"
#include "work/companion.h"
#include "work/paths.h"

namespace quillstead::work {

namespace fs = std::filesystem;

std::string path_hash6(std::string_view text) {
  std::uint32_t h = 2166136261u;
  // Hashes the folded path, so spellings that differ in letter case or slash direction share a
  // folder. Changing the folding or the hash would send existing books to new folders.
  for (unsigned char c : fold_book_path(text)) {
    h ^= c;
    h *= 16777619u;
  }
  char buf[8];
  // The low 24 bits give exactly six digits, zero-padded, which fit the buffer with the
  // terminator.
  std::snprintf(buf, sizeof buf, "%06x", h & 0xffffffu);
  return buf;
}

fs::path work_backup_dir(const fs::path& root, const fs::path& book_path) {
  // The hash keeps books with the same stem in different places apart.
  return root / (file_stem_text(book_path) + "-" + path_hash6(path_text(book_path)));
}

std::expected<fs::path, AppError> create_work_backup_dir(const fs::path& root,
                                                         const fs::path& book_path) {
  fs::path folder = work_backup_dir(root, book_path);
  if (auto made = platform::create_folders(folder); !made)
    return std::unexpected(AppError::io(made.error()));
  return folder;
}

std::expected<std::string, AppError> safety_stamp(db::Connection& conn) {
  // SQLite supplies the time and the random part. Four random bytes give eight hex digits, which
  // tell copies made in the same second apart.
  auto v = db::query_text(
      conn,
      "SELECT strftime('%Y-%m-%d %H%M%S', 'now', 'localtime') || '-' || lower(hex(randomblob(4)))");
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(AppError::database("Query returned no rows"));
  return **v;
}

namespace {

// Makes the copy into an empty file of our own with its final mode, so it is
// never readable by more than it should be, not even half-written, and moves
// it to `target` only once it is whole.
template <class Copy>
std::expected<void, AppError> copy_through_temporary(const fs::path& target, ::mode_t mode,
                                                     Copy&& copy) {
  // "A.dirad" becomes the prefix "A.", so the temporary lies in the target's own folder.
  fs::path prefix = target;
  prefix.replace_extension(".");
  auto temp = platform::create_unique_file(prefix, ".tmp", mode);
  if (!temp) return std::unexpected(AppError::io(temp.error()));
  // Closed before SQLite opens it: closing any descriptor of a file drops
  // this process's locks on it, SQLite's included.
  (void)temp->handle.close();
  std::expected<void, AppError> result = copy(temp->path);
  if (result) result = move_draft_file(temp->path, target);
  std::error_code ignored;
  // Runs on every result: a failed copy or move leaves no temporary behind, and an error from the
  // removal does not replace the result.
  fs::remove(temp->path, ignored);
  return result;
}

}  // namespace

std::expected<void, AppError> vacuum_into_copy(db::Connection& conn, const fs::path& target,
                                               ::mode_t mode) {
  return copy_through_temporary(target, mode, [&](const fs::path& temp) {
    // VACUUM INTO accepts an existing file only if it is empty, as the temporary is here. It fails
    // inside an open transaction.
    return db::execute(conn, "VACUUM INTO ?1", temp.native());
  });
}

std::expected<void, AppError> page_copy(db::Connection& conn, const fs::path& target,
                                        ::mode_t mode) {
  return copy_through_temporary(
      target, mode, [&](const fs::path& temp) { return db::copy_pages_into(conn, temp); });
}

std::expected<fs::path, AppError> safety_backup(db::Connection& conn, const fs::path& book_path,
                                                const fs::path& root, std::string_view label) {
  auto folder = create_work_backup_dir(root, book_path);
  if (!folder) return std::unexpected(folder.error());
  auto stamp = safety_stamp(conn);
  if (!stamp) return std::unexpected(stamp.error());
  fs::path target =
      *folder / (file_stem_text(book_path) + " " + std::string(label) + " " + *stamp + ".dirad");
  // A failure here leaves the backup folder in place; only the copy is missing.
  if (auto r = page_copy(conn, target); !r) return std::unexpected(r.error());
  return target;
}

}  // namespace quillstead::work
