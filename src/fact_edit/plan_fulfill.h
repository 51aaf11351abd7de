// Turning a setting plan whose chapter is written into the fact it
// announced: the plan goes and its fact is written, in one engine step that
// answers its own undo.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "fact_edit/fact_patch.h"

namespace quillstead::facts {

// "写到计划章后可以记为事实" (集 outside draft 1).
std::string plan_not_reached_text(std::int64_t draft_id);

// Of the links read newest first, the one an "end" plan at position `k` of
// `chapters` stops: not moved, of the plan's label when it has one, started
// at or before k (or from the beginning) and not ended before k; the latest
// start wins, and of equal starts the oldest row.
std::optional<FactRow> choose_link_to_end(std::span<const FactRow> links,
                                          std::span<const std::int64_t> chapters, std::size_t k,
                                          std::string_view plan_value);

// The plan as the page last saw it; refused unless it is stored exactly so,
// sits on a written chapter and (for "end") has a link to stop.
std::expected<Patch, AppError> fulfill_setting_plan(db::Connection& conn, std::int64_t draft_id,
                                                    const Plan& plan);

}  // namespace quillstead::facts
