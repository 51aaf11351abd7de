// The commands of the home, finishing and appearance pages and of the
// editor's card names: summaries, the note for tomorrow, the appearance
// table, mention counts and finding, and the term completion index.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_home_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
