// The command the editor's save queue sends: "save_chapter".
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_save_chapter_command(lib::CommandTable& table);

}  // namespace quillstead::commands
