// The planned turns of a pair on the relations page: listing, saving,
// moving to a future chapter and deleting, the pair named by its token.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_relation_plan_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
