// The schema of book and companion files: the migration runner that brings a
// file to the current version, one transaction per version.
#pragma once

#include <cstdint>
#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

inline constexpr std::int32_t kApplicationId = 0x4E564C31;  // "DOD1"
inline constexpr std::int32_t kCurrentSchemaVersion = 51;

// Brings the file on `conn` (already configured by its opener) to the current
// version; refuses negative and newer versions without touching the file.
std::expected<void, AppError> migrate_work_db(db::Connection& conn);

// True while the frame-notes table still lacks its reserve_rows column.
db::Result<bool> frame_notes_need_rebuild(db::Connection& conn);

}  // namespace quillstead::work
