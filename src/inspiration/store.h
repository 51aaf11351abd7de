// The inspiration store: "inspiration.db" with its schema and migrations,
// the folders of stored images and files, the trash purge and the release
// of stored files that nothing names any more.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "inspiration/inspiration_error.h"
#include "inspiration/state.h"

namespace quillstead::inspiration {

template <class T>
using Result = std::expected<T, InspirationError>;

inline constexpr std::int32_t kStoreVersion = 2;
inline constexpr std::int64_t kTrashKeepSecs = 2'592'000;  // 30 days

struct InspirationStore {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> recovered;  // where a damaged file was set aside
  db::Connection conn;                             // "inspiration.db"
  std::int64_t last_purge_day = 0;
  Clock clock = unix_now_secs;

  std::int64_t now() const { return clock(); }
};

// Whole days since 1970-01-01 UTC (0 before it).
inline std::int64_t day_of(std::int64_t unix_secs) {
  return unix_secs <= 0 ? 0 : unix_secs / 86400;
}

// Opening, version check and migration of one database file.
Result<db::Connection> open_inspiration_db(const std::filesystem::path& file);

// Creates the folder, opens the database (setting a damaged one aside),
// sweeps what an interrupted write or release left on disk, and runs the
// first purge.
Result<std::shared_ptr<InspirationStore>> open_inspiration_store(
    const std::filesystem::path& folder, Clock clock = unix_now_secs);

// `all`: every trashed item; otherwise those trashed 30 days ago or earlier.
Result<void> purge_inspiration_trash(InspirationStore& store, bool all);

// Deletes a stored file (and an image's thumbnail) that no item or draft
// names any more.
Result<void> release_inspiration_file(InspirationStore& store, std::string_view name,
                                      bool is_image);

bool is_stored_file_name(std::string_view name);
std::filesystem::path inspiration_image_path(const std::filesystem::path& folder,
                                             std::string_view name);
std::filesystem::path inspiration_file_path(const std::filesystem::path& folder,
                                            std::string_view name);
std::filesystem::path inspiration_thumbnail_path(const std::filesystem::path& folder,
                                                 std::string_view name);

}  // namespace quillstead::inspiration
