// "script_conversion_undo": takes the active screenplay draft back to before
// its last conversion, while nothing the conversion produced has changed.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_script_conversion_undo_command(lib::CommandTable& table);

}  // namespace quillstead::commands
