// The user text of a plan request: the planned object, the main line around
// the focus and its successor, the extension path, the neighbouring and
// concurrent events, the cards they name, the chosen inspiration, the titles
// to avoid and a closing question, all within fixed character budgets.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/story_weave_plan/request.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "inspiration/plan.h"

namespace quillstead::commands::story_weave_plan {

// Fails with the planner's text for a focus outside the main line, a focus
// or successor title too long for it, or a path too long for the prompt.
std::expected<std::string, AppError> build_plan_context(
    const PlanRequest& request, db::Connection& conn,
    const std::vector<inspiration::PlanInspiration>& items);

}  // namespace quillstead::commands::story_weave_plan
