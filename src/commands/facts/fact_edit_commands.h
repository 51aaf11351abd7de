// The commands that edit dated facts and setting plans through patches:
// "facts_edit", "facts_restore" and "setting_plan_fulfill". Each answers the
// patch that undoes what it wrote.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_fact_edit_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
