// Making a built record the open book, and the open book's identity for the
// inspiration library.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "session/app_state.h"
#include "work/book_state.h"

namespace quillstead::session {

// Retires the previous book (stop, unforced backup, forget its backup
// record), puts `book` in the slot in one hold of its lock, records it first
// among the recent books and registers it with the inspiration library.
// Never fails: after the swap every later failure is dropped.
void install_open_book(platform::Shell& shell, AppState& state,
                       std::unique_ptr<work::OpenBook> book, const work::BookInfo& info);

struct BookIdentity {
  std::string work_id;
  std::string title;
  std::string path;
};
// The open book's work_id, title and display path; none on any failure.
std::optional<BookIdentity> current_book_identity(AppState& state);

}  // namespace quillstead::session
