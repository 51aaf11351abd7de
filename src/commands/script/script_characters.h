// "script_characters": the names that act in a screenplay draft without a
// setting card, for the editor's speaker and cast suggestions.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_script_characters_command(lib::CommandTable& table);

}  // namespace quillstead::commands
