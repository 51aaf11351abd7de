// Soft deletion and restoration of chapters, with the author's decision on
// the dated settings that rest on them.
//
// Every setting row that a deletion removes or re-dates is first copied into
// `chapter_setting_undo` under the chapter it rested on, so that restoring
// that chapter can put the row back, or refuse when the setting has moved on
// since. Chapter rows themselves are never removed: deleting sets
// `deleted_at`, restoring clears it.
//
// Everything here runs inside the caller's transaction and opens none; on a
// failure the caller rolls back, so nothing is left half-done.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "facts/setting_impact.h"

namespace quillstead::chapters {

// The author's choice on the settings that rest on the chapters to delete:
// `items` is the impact list the author looked at; `target` the chapter that
// receives them, none to remove them (relation links only lose the date).
struct Decision {
  std::vector<facts::Item> items;
  std::optional<std::int64_t> target;
};

// Compares the decision with the current impact list, snapshots the affected
// rows into the undo table and then removes or re-dates them. Without a
// decision it passes only when nothing is affected.
std::expected<void, AppError> apply_chapter_setting_decision(
    db::Connection& conn, std::span<const std::int64_t> chapter_ids,
    const std::optional<Decision>& decision);

// Makes the deleted chapter live again and replays its undo rows.
std::expected<void, AppError> restore_deleted_chapter(db::Connection& conn,
                                                      std::int64_t chapter_id);

// The AI candidates that quote any of the chapters, which must be derived
// again from their remaining live sources.
std::expected<std::vector<std::int64_t>, AppError> refresh_chapter_candidates(
    db::Connection& conn, std::span<const std::int64_t> chapter_ids);

// The undo of creating a chapter: passes only while the chapter is live, has
// no text, no author-edited structure, and its catalogue record in the active
// draft equals `expected` (compared as JSON values, key order aside).
std::expected<void, AppError> check_chapter_as_created(db::Connection& conn,
                                                       std::int64_t active_draft,
                                                       std::int64_t chapter_id,
                                                       const nlohmann::json& expected);

// The bodies of the commands. Deletion fails with ChapterNotFound on the
// first id that is not live (a repeated id included); restoration on the
// first that is not deleted or whose draft is gone.
std::expected<void, AppError> delete_chapters(db::Connection& conn,
                                              std::span<const std::int64_t> chapter_ids,
                                              const std::optional<Decision>& decision);
std::expected<void, AppError> restore_chapters(db::Connection& conn,
                                               std::span<const std::int64_t> chapter_ids);

}  // namespace quillstead::chapters
