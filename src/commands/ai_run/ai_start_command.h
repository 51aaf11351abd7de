// The start of an AI organise run: the checks against what the author
// confirmed, the permit, the registration, and the run task spawned detached.
#pragma once

#include "ai_run/prepare.h"
#include "ai_run/registry.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// What the registry needs to know of a prepared run.
ai::run::RunWork run_work_of(const ai::run::PreparedRun& plan);

void register_ai_start_command(lib::CommandTable& table);

}  // namespace quillstead::commands
