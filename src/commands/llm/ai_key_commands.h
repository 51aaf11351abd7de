// The API key commands: where the key comes from, checking it against the
// service (and issuing a run permit), and saving a newly typed key. Every
// problem is answered as a status with its text, never as an error.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_ai_key_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
