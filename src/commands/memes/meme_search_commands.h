// Reading the meme catalogue: search, finding the memes a text names, and
// the statistics of the memes page.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_meme_search_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
