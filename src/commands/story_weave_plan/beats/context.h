// The user text of a beat request: the scene, its fixed beats, the route
// chosen so far and, for a forced link, its two ends, with the briefs of the
// cards it names.
#pragma once

#include <expected>
#include <string>

#include "commands/story_weave_plan/beats/request.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::commands::story_weave_plan::beats {

// A request its own route rules refuse (only a stale one does) fails with
// "路线或固定拍有变化，请回到场景检查。".
std::expected<std::string, AppError> build_beat_context(const Request& request,
                                                        db::Connection& conn);

}  // namespace quillstead::commands::story_weave_plan::beats
