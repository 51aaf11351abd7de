// The orb page's commands on its window: taking its queued state, saying it
// is ready, its layout, the drag of its ball and its edge; and the main
// page's request to keep a shown notice clear of the line being written.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::orb {

void register_layout_commands(lib::CommandTable& table);

lib::CommandResult orb_take(lib::CommandContext& ctx);
lib::CommandResult orb_ready(lib::CommandContext& ctx);
lib::CommandResult orb_position(lib::CommandContext& ctx);
lib::CommandResult orb_layout(lib::CommandContext& ctx);
lib::CommandResult orb_drag(lib::CommandContext& ctx);
lib::CommandResult orb_avoid_line(lib::CommandContext& ctx);

}  // namespace quillstead::orb
