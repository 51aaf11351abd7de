// The shortcut status for the orb's menu and the settings page, and the
// switch that suspends the global shortcuts while a new one is recorded.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::orb {

lib::CommandResult orb_status(lib::CommandContext& ctx);
lib::CommandResult orb_record_shortcut(lib::CommandContext& ctx);

}  // namespace quillstead::orb
