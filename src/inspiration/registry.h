// The inspiration database as the book files code uses it: the store opened
// on first use and the registry of books the library has seen open.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::inspiration {

struct InspirationStore {
  db::Connection conn;  // "inspiration.db"
};

// Creates the folder and "inspiration.db" with its schema; a damaged file is
// set aside as "inspiration.db.broken" and a fresh one made.
std::expected<std::shared_ptr<InspirationStore>, AppError> open_inspiration_store(
    const std::filesystem::path& folder);

// Deletes items trashed at least 30 days before `today` (all trashed items
// with `all`).
std::expected<void, AppError> purge_inspiration_trash(InspirationStore& store, std::int64_t today,
                                                      bool all);

// One row per work_id; title and path refreshed, names left alone.
std::expected<void, AppError> upsert_book_registry(db::Connection& conn, std::string_view book_uid,
                                                   std::string_view title, std::string_view path);

// Whole days since 1970-01-01 UTC (0 before it).
std::int64_t days_since_epoch(std::chrono::system_clock::time_point now);

}  // namespace quillstead::inspiration
