// The commands of the foreshadow scan's report: its state and cancel, the
// review decisions, and registering its scenes into the registry.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_scan_review_commands(lib::CommandTable& table);
void register_scan_register_commands(lib::CommandTable& table);
void register_scan_state_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
