// The due chapters and the dormancy mute of clues: plain book commands whose
// answers carry the values they replaced, which the page sends back to undo.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_due_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
