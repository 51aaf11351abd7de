// The commands of the orb's actions and of the main window's requests.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::orb {

void register_action_commands(lib::CommandTable& table);

lib::CommandResult orb_action(lib::CommandContext& ctx);
lib::CommandResult orb_main_request(lib::CommandContext& ctx);

}  // namespace quillstead::orb
