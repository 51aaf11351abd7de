// "script_architect": the episode architecture of the next stretch of the
// novel for a screenplay draft, proposed by the architect job from an
// estimate ticket and a run permit; answers the proposal, writes nothing.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_script_architect_command(lib::CommandTable& table);

}  // namespace quillstead::commands
