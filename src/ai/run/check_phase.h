// The check phase: queued detected changes are put to the model fifteen at a
// time, at most four requests a run, and its verdicts are stored on the
// changes that still stand on the analysed text.
#pragma once

#include <optional>

#include "ai/run/context.h"
#include "ai/run/prepare.h"

namespace quillstead::ai::run {

// `check_all`: every pending, unverified change in scope is queued first.
void run_check_phase(RunContext& ctx, const std::optional<ChapterSelection>& selection,
                     bool check_all);

}  // namespace quillstead::ai::run
