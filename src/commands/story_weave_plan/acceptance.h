// What the engine makes of a model reply: the checks a reply must pass as a
// whole before anything of it is answered, and the answer it becomes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/story_weave_plan/beats/request.h"
#include "commands/story_weave_plan/request.h"
#include "json/value.h"

namespace quillstead::commands::story_weave_plan {

// What a plan reply is checked against.
struct DirectionRules {
  std::size_t count_low = 4;
  std::size_t count_high = 5;
  std::optional<PlanDimension> kind;  // the one kind a replacement must keep
  std::vector<std::int64_t> items;    // the prepared items' ids, by prompt number
  std::set<std::string> blocked;      // titles of the main line, the path and `avoid`
};

DirectionRules direction_rules(const PlanRequest& request, std::vector<std::int64_t> items);

// {"status":"ready","directions":[…]} for a reply that passes, sorted by
// dimension; none for a reply that is unreadable or breaks any rule.
std::optional<json::OrderedJson> accept_directions(std::string_view reply,
                                                   const DirectionRules& rules);
// {"status":"beats","items":[…]}: five beats with different titles.
std::optional<json::OrderedJson> accept_batch(std::string_view reply);
// {"status":"cause","story":…,"gaps":[…]}.
std::optional<json::OrderedJson> accept_cause(std::string_view reply);

// The answer of a request that reached no reply: "expired", "cancelled", or
// "key" / "error" with its text.
json::OrderedJson status_answer(std::string_view status);
json::OrderedJson failure_answer(std::string_view status, std::string_view text);

}  // namespace quillstead::commands::story_weave_plan
