/*
 * Compares the book and draft a request names with the open ones, and lends out the book when they
 * agree.
 */
#include "commands/book_access.h"

#include "work/paths.h"

namespace quillstead::commands {

std::expected<work::OpenBook*, AppError> checked_book(AppState& state, std::string_view book_path,
                                                      std::optional<std::int64_t> active_draft) {
  auto& book = state.book_slot.value;
  if (!book) return std::unexpected(AppError::no_book_open());
  if (!work::same_path_components(book_path, book->path.native()))
    return std::unexpected(AppError::book_changed());
  if (active_draft && *active_draft != book->draft_id)
    return std::unexpected(AppError::book_changed());
  // Borrowed, not owned: close_current_book resets the slot under the same lock, so the pointer
  // must not outlive the caller's hold.
  return book.get();
}

}  // namespace quillstead::commands
