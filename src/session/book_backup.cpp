/*
 * Backs up the open book under its slot lock. The shorter overload loads the settings and passes
 * on to the longer one, which settles whether a book is open, whether it is the expected one and
 * whether a copy is wanted, before it works out a target folder.
 */
#include "session/book_backup.h"

#include "backup/backup.h"
#include "prefs/prefs.h"
#include "work/paths.h"

namespace quillstead::session {

namespace fs = std::filesystem;

std::expected<std::optional<fs::path>, AppError> backup_open_book(
    const platform::Folders& folders, AppState& state, bool force,
    std::optional<std::string_view> expected) {
  return backup_open_book(folders, prefs::load_prefs(folders.config), state, force, expected);
}

std::expected<std::optional<fs::path>, AppError> backup_open_book(
    const platform::Folders& folders, const prefs::Prefs& prefs, AppState& state, bool force,
    std::optional<std::string_view> expected) {
  std::lock_guard book_lock(state.book_slot.mutex);
  auto& book = state.book_slot.value;
  if (!book) {
    if (expected) return std::unexpected(AppError::no_book_open());
    return std::optional<fs::path>{};
  }
  const fs::path book_path = book->path;
  // Tested before the settings, so a command naming another book gets BookChanged even with
  // backups off.
  if (expected && !work::same_path_components(*expected, book_path.native()))
    return std::unexpected(AppError::book_changed());
  if (!force && !prefs.backup_enabled) return std::optional<fs::path>{};
  fs::path root = backup::backup_root_dir(folders, prefs);
  // Taken while book_slot is held; code needing both locks must keep this order.
  std::lock_guard record_lock(state.last_backup.mutex);
  auto main = work::main_file_connection(*book);
  return backup::backup_book(root, book_path, state.last_backup.value, force,
                             main ? *main : nullptr);
}

}  // namespace quillstead::session
