// The extraction phase: the batches of chapter pieces go to the model, at
// most three at a time, and every chapter whose batches all came back is
// stored (or kept for the change commit at the end of the phase).
#pragma once

#include "ai_run/context.h"
#include "ai_run/prepare.h"

namespace quillstead::ai::run {

// Always entered; returns at once when there is nothing to do or the run is
// cancelled. True when it stored at least one chapter or committed detected
// changes.
bool run_extract_phase(RunContext& ctx, PreparedRun& work);

}  // namespace quillstead::ai::run
