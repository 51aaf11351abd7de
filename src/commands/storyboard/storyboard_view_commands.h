// "storyboard_read" and "storyboard_export": the stored storyboard of one
// episode, as the panel shows it and as a Markdown file.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_storyboard_view_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
