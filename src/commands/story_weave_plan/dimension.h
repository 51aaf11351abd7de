// The five planning dimensions, in the order a reply lists its directions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/value.h"

namespace quillstead::commands::story_weave_plan {

enum class PlanDimension : std::uint8_t { Forward, Relation, Turn, Cost, Echo };

std::string_view dimension_word(PlanDimension d);

// The Chinese word as a string, or an object holding that word as its only
// key with null as its value.
std::expected<PlanDimension, std::string> read_dimension(const json::Json& v);

}  // namespace quillstead::commands::story_weave_plan
