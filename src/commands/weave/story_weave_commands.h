// The story weave page's read and save of the current draft's weave, and the
// continuation's read and write of one chapter's weave anchor.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_story_weave_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
