// "script_episode_get": one episode of the active screenplay draft as the
// script page shows it (scenes, outline, source, progress, summary, plan).
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_script_episode_get_command(lib::CommandTable& table);

}  // namespace quillstead::commands
