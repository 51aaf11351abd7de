// What story_weave_plan_suggest is asked to think up: plot directions around
// one ball of an event's plan, or a beat of a scene's route. The two records
// carry no tag; their closed key sets tell them apart.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/story_weave_plan/beats/request.h"
#include "commands/story_weave_plan/dimension.h"
#include "json/value.h"

namespace quillstead::commands::story_weave_plan {

struct PlanStep {
  std::string title;
  std::string subtitle;
  std::optional<PlanDimension> kind;
  friend bool operator==(const PlanStep&, const PlanStep&) = default;
};

// One direction to re-think; no kind means any dimension.
struct Replacement {
  std::optional<PlanDimension> kind;
  friend bool operator==(const Replacement&, const Replacement&) = default;
};

struct PlanRequest {
  std::string object;
  std::vector<PlanStep> chain;
  std::int32_t focus = 0;  // -1: from the plan's start
  std::vector<PlanStep> branch_path;
  std::string nearby;
  std::string concurrent;
  std::vector<std::string> avoid;
  std::optional<Replacement> replacement;
  std::vector<std::int64_t> inspiration_ids;
  friend bool operator==(const PlanRequest&, const PlanRequest&) = default;
};

using SuggestRequest = std::variant<PlanRequest, beats::Request>;

inline constexpr std::string_view kNoSuggestVariant =
    "data did not match any variant of untagged enum SuggestRequest";

std::expected<PlanRequest, std::string> read_plan_request(const json::Json& v);

// A plan request when the value reads as one, else a beat request; neither:
// kNoSuggestVariant (the two records' own errors are not told).
std::expected<SuggestRequest, std::string> read_suggest_request(const json::Json& v);

}  // namespace quillstead::commands::story_weave_plan
