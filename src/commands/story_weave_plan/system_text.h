// The system texts of the suggestion requests.
#pragma once

#include <optional>
#include <string>

#include "commands/story_weave_plan/request.h"

namespace quillstead::commands::story_weave_plan {

// The plan request's system text for its replacement state and whether
// inspiration items go with it, as for a novel.
std::string plan_system_text(const std::optional<Replacement>& replacement, bool with_items);

// The same for the draft the request is for: a screenplay's author in place
// of a novel's.
std::string plan_system_text_for(const PlanRequest& request, bool script);

// The beat request's system text: the next beat, or the chain of a cause.
std::string beat_system_text(bool script, bool cause);

}  // namespace quillstead::commands::story_weave_plan
