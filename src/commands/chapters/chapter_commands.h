// The commands of volumes and chapters: the catalogue, reading, creating and
// renaming a chapter, the volume commands, the chapter order and the word
// statistics. Each holds the open-book lock from its book check to its answer.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_chapter_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
