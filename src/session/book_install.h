// Making a built record the open book, and the open book's identity for the
// inspiration library.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "platform/shell.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "work/book_state.h"

namespace quillstead::session {

// Retires the previous book (stop, unforced backup, forget its backup
// record), puts `book` in the slot in one hold of its lock, records it first
// among the recent books and registers it with the inspiration library.
// Never fails: the book is installed whatever comes after the swap. A recent
// list that could not be saved is answered, so the author hears of it; every
// other later failure is dropped.
[[nodiscard]] std::optional<AppError> install_open_book(platform::Shell& shell, AppState& state,
                                                        std::unique_ptr<work::OpenBook> book,
                                                        const work::BookInfo& info);

// The same with the settings the caller read (read_settings) before it
// opened the book; they are read again only when the file changed since.
[[nodiscard]] std::optional<AppError> install_open_book(
    platform::Shell& shell, AppState& state, std::unique_ptr<work::OpenBook> book,
    const work::BookInfo& info, std::expected<prefs::PrefsReading, AppError> settings);

// One reading of the settings under prefs_lock.
std::expected<prefs::PrefsReading, AppError> read_settings(const std::filesystem::path& config,
                                                           AppState& state);

// The note an answer carries when the book was installed but the recent list
// was not saved: `done` says what happened to the book ("书已建好").
std::string recent_list_note(std::string_view done, const AppError& failure);

struct BookIdentity {
  std::string work_id;
  std::string title;
  std::string path;
};
// The open book's work_id, title and display path; none on any failure.
std::optional<BookIdentity> current_book_identity(AppState& state);

}  // namespace quillstead::session
