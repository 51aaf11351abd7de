// Pricing a foreshadow scan and starting it against that price.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_foreshadow_scan_start_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
