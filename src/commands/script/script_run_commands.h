// "script_start" and "script_cancel".
#pragma once

#include "lib/dispatch.h"

namespace quillstead::convert {

void register_script_run_commands(lib::CommandTable& table);

}  // namespace quillstead::convert
