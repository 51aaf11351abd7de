// The kept text of unfinished continuations: read a chapter's recovery,
// remove it once adopted or discarded, and strip the replayed spans of a
// candidate.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_recovery_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
