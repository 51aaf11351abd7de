// "script_export": one episode or a whole screenplay draft written to a file
// the author chose, as Fountain, plain text or Markdown.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_script_export_command(lib::CommandTable& table);

}  // namespace quillstead::commands
