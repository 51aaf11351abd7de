// Saving a screenplay draft as a book of its own: a cleaned, self-tested copy
// of the file that holds the draft, moved into a free place, then opened; the
// draft may afterwards be marked as moved out of the old book.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "platform/page_path.h"
#include "work/book_state.h"
#include "work/drafts.h"

namespace quillstead::work {

struct SaveAsRequest {
  std::int64_t draft_id = 0;
  platform::PagePath path;
  std::string title;
  bool move_out = false;
  bool keep_source = false;
};

struct SavedAsBook {
  OpenedDraft opened;  // the new book, open for work
  std::filesystem::path path;
  BookInfo info;
  std::optional<std::string> move_error;
};

// `current` is the open book's connection on the file of `active_draft`.
// Until the new book is open every failure leaves no new file behind and the
// old book untouched; a failing move-out only fills `move_error`.
std::expected<SavedAsBook, AppError> save_draft_as_book(db::Connection& current,
                                                        const std::filesystem::path& book_path,
                                                        std::int64_t active_draft,
                                                        const SaveAsRequest& request,
                                                        const std::filesystem::path& backup_root);

}  // namespace quillstead::work
