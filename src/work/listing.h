// The drafts listing of a book as the front end shows it: the draft state
// completed with the companion files that can be found.
#pragma once

#include <expected>
#include <filesystem>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "work/book_state.h"

namespace quillstead::work {

// Reads only; `book` is a connection (read-only or read-write) on the book
// file. A missing companion file marks its draft; it never fails the listing.
std::expected<DraftState, AppError> resolve_draft_files(db::Connection& book,
                                                        const std::filesystem::path& book_path);

}  // namespace quillstead::work
