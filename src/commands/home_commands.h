// The read commands of the home and overview pages: so far the mention
// count of every card.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_home_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
