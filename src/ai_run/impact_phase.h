// The first phase of a run: for each small edit of an analysed chapter the
// model is asked which earlier results the edit certainly leaves unchanged,
// and those are carried onto the new text so that later phases skip them.
#pragma once

#include "ai_run/context.h"
#include "ai_run/prepare.h"

namespace quillstead::ai::run {

// Called when the run holds impact checks and is not cancelled: phase
// "impact" with one step per check. Changes `work` where parts were carried.
void run_impact_phase(RunContext& ctx, PreparedRun& work);

}  // namespace quillstead::ai::run
