// The snapshot history of a chapter: the listing with short excerpts, and
// putting one snapshot's text back through the write path, so that the text
// it replaces is itself kept as an 'auto' snapshot first.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "writing/write_path.h"

namespace quillstead::writing {

inline constexpr std::string_view kSnapshotGone = "这份历史版本已不存在";
inline constexpr int kSnapshotExcerptChars = 160;

struct SnapshotEntry {
  std::int64_t id = 0;
  std::string created_at;  // as stored
  std::string reason;      // as stored, also reasons the system never writes
  std::string excerpt;     // the first 160 characters, no ellipsis
  friend bool operator==(const SnapshotEntry&, const SnapshotEntry&) = default;
};

// Newest first; empty when the chapter is not live. Reads only, no
// transaction needed.
std::expected<std::vector<SnapshotEntry>, AppError> list_chapter_snapshots(db::Connection& conn,
                                                                           std::int64_t chapter_id);

// {"id", "createdAt", "reason", "excerpt"} in that order.
nlohmann::ordered_json snapshot_entry_json(const SnapshotEntry& entry);

// Writes snapshot `snapshot_id` of the live chapter back, inside the caller's
// transaction, with a forced snapshot of the current text. ChapterNotFound
// when the chapter is not live; Script "这份历史版本已不存在" when the snapshot
// is gone or is another chapter's.
std::expected<void, AppError> restore_chapter_snapshot(db::Connection& conn,
                                                       std::int64_t chapter_id,
                                                       std::int64_t snapshot_id);

}  // namespace quillstead::writing
