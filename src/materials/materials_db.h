// "materials.db" in the folder "现实素材" of the configuration folder: the
// application-wide store of real-world material and of the daily AI spend.
// Opened once on first use and kept in AppState::ai_state.materials, whose
// lock guards every use of the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::materials {

inline constexpr std::int32_t kMaterialsAppId = 0x4E4D4154;  // "NMAT"
inline constexpr std::int32_t kMaterialsVersion = 4;

struct MaterialsDb {
  std::filesystem::path path;
  db::Connection conn;
  bool set_aside = false;              // an unusable file was moved aside while opening
  std::filesystem::path set_aside_as;  // where it went, when it was
  bool spend_restored = false;         // a day's row was raised to the spend record's figure
};

// What the author is told once a damaged file was moved aside; none when
// nothing was.
std::optional<std::string> set_aside_notice(const MaterialsDb& db);

// Opens (creating when missing) and brings the file to the current schema;
// a file SQLite calls corrupt or not a database is renamed to
// "materials-<unix ns>.broken" and a fresh one made. The day of the spend
// record beside it is raised to the record's figure, so a new or restored
// file does not forget what that day already cost.
std::expected<MaterialsDb, AppError> open_materials_db(const std::filesystem::path& folder);

// The local calendar day of an instant: whole seconds since 1970 plus the
// local UTC offset, divided by 86400 and rounded down. An offset that cannot
// be found or is 26 hours or more counts as 0.
std::int64_t local_day_number(std::int64_t unix_seconds);

// web_days.cost plus ai_costs.cost of that day, saturating; a missing row is 0
// and a negative sum becomes 0.
db::Result<std::int64_t> spend_on_day(db::Connection& conn, std::int64_t day);

// The day's row of ai_costs; 0 when there is none.
db::Result<std::int64_t> ai_cost_on_day(db::Connection& conn, std::int64_t day);

// Makes the day's row at least `total` (billionths of a yuan). A raise, not a
// sum: booking the same total twice changes nothing, and nothing can overflow.
// Answers whether the row changed.
db::Result<bool> raise_daily_ai_cost(db::Connection& conn, std::int64_t day, std::int64_t total);

// A failure of the store itself, told as one of the store: "读写现实素材库时
// 出错：…" in place of the book's or the plain file text.
AppError store_error(AppError error);

}  // namespace quillstead::materials
