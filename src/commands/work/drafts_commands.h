// The drafts commands of the open book.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_drafts_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
