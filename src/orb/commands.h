// The orb module's commands that the main window's close handshake uses.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::orb {

void register_commands(lib::CommandTable& table);

lib::CommandResult orb_pending_close(lib::CommandContext& ctx);
lib::CommandResult close_main_window(lib::CommandContext& ctx);
lib::CommandResult orb_finish_quit(lib::CommandContext& ctx);

}  // namespace quillstead::orb
