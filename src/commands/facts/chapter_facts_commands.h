// The facts of a chapter's people and of one card as of a chapter, for the
// writing page's plan popover and the editor's card popover. Read only.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_chapter_facts_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
