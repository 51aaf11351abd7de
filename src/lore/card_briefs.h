// Card briefs for prompts: the cards a passage names, one short line each,
// most-mentioned first, within a character budget. The plot planner builds
// its related-settings section on them; two small routines of that planner
// (its step-pair check and its reading of inspiration failures) sit here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "inspiration/inspiration_error.h"

namespace quillstead::lore {

// No single line is ever longer than this, whatever the budget.
inline constexpr std::size_t kBriefLineMax = 600;
inline constexpr std::size_t kBriefSummaryMax = 60;

// "{name}（{type id}）{summary}\n" per named card, cut so that the whole text
// has at most `budget` characters; a line cut short loses its line break and
// ends the text. Cards past the budget are never read.
std::expected<std::string, AppError> entity_briefs_for_text(db::Connection& conn,
                                                            std::string_view text,
                                                            std::size_t budget);

struct WeaveStepPair {
  std::uint8_t first = 0;
  std::string first_text;
  std::uint8_t second = 0;
  std::string second_text;
};

// 1 ≤ first < second ≤ highest, and neither text blank.
bool weave_step_pair_valid(std::uint8_t highest, const WeaveStepPair& pair);

// The planner's failure carrying the inspiration library's own text.
AppError error_as_message(inspiration::InspirationError&& error);

}  // namespace quillstead::lore
