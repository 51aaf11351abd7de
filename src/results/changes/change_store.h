// Merges a freshly collected list of detected changes into `ai_changes`. A
// stored change that still describes the same change keeps its row and id;
// the author's decisions are never touched and not proposed again; a
// verdict survives only while its evidence stays the same; pending rows that
// no longer follow from the observations go. Rows outside the scope, and rows
// that rest on an edit the author chose to ignore, stay as they are.
//
// Everything here runs inside the caller's transaction and never begins,
// commits or rolls back one; the first database failure comes back at once.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "analysis/change_status.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/changes/detected_change.h"

namespace quillstead::ai::results {

std::expected<void, AppError> store_ai_changes(db::Connection& conn,
                                               std::span<const DetectedChange> changes,
                                               const OwnerNames& owner_names,
                                               const IgnoredEdits& ignored,
                                               const std::optional<ChangeScope>& scope);

// Refreshes the change status of the chapters of these changes, each chapter
// once; ids without a row are skipped.
std::expected<void, AppError> refresh_change_chapters(db::Connection& conn,
                                                      std::span<const std::int64_t> ids,
                                                      std::span<const std::int64_t> more_ids = {});

}  // namespace quillstead::ai::results
