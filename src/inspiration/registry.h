// The registry of books the library has seen open.
#pragma once

#include <expected>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::inspiration {

// One row per work_id; title and path refreshed, names left alone.
std::expected<void, AppError> upsert_book_registry(db::Connection& conn, std::string_view book_uid,
                                                   std::string_view title, std::string_view path);

}  // namespace quillstead::inspiration
