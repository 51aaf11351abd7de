// The schema of book and companion files: the migration runner that brings a
// file to the current version, one transaction per version.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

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

// Code run inside a version's transaction, after its script and before the
// foreign key check.
using DataStep = std::expected<void, AppError> (*)(db::Connection&);

struct Migration {
  std::string_view script;
  DataStep data_step = nullptr;  // none for most versions
};

// The 51 versions with their real data steps; entry N-1 takes a file from
// version N-1 to N.
std::span<const Migration> migration_table();

// Applies the entries after `found` in order, one transaction each; the
// number of entries is the version reached. Foreign keys must already be off.
std::expected<void, AppError> apply_migrations(std::span<const Migration> table, std::int32_t found,
                                               db::Connection& conn);

// Folds the author's relation edits into the card links; gives the folded ids.
using RelationAligner = std::expected<std::vector<std::int64_t>, AppError> (*)(db::Connection&);

// What the upgrade runs besides its own SQL; tests substitute parts of it.
struct MigrationPlan {
  std::span<const Migration> table;
  RelationAligner align_relations;
};

// The plan of migrate_work_db: migration_table() and the relations model.
MigrationPlan default_migration_plan();

// migrate_work_db with the given plan; the plan's table length is the
// version it brings files to.
std::expected<void, AppError> migrate_work_db(db::Connection& conn, const MigrationPlan& plan);

}  // namespace quillstead::work
