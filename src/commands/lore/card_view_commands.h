// Two read-only views of one setting card: the chapters that name it, and
// its fields as they stand in one draft.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_card_view_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
