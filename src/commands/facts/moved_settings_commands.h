// The dated settings that rest on chapters: the impact list before a
// chapter deletion, the facts a deletion moved into other chapters, and the
// author's mark that a moved fact is now written into its chapter.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_moved_settings_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
