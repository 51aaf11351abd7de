// "script_adaptations": the screenplay episodes made from one novel chapter,
// across every live screenplay draft of the book, for the novel page's
// "对应剧本" dialog.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_script_adaptations_command(lib::CommandTable& table);

}  // namespace quillstead::commands
