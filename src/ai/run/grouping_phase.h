// The grouping phase: one request that asks which pending candidates name the
// same thing, stored as the candidates' shared group.
#pragma once

#include <optional>

#include "ai/run/context.h"
#include "ai/run/prepare.h"

namespace quillstead::ai::run {

// Called when the run is not cancelled and the extraction stored something.
void run_grouping_phase(RunContext& ctx, const std::optional<ChapterSelection>& selection);

}  // namespace quillstead::ai::run
