// The book-wide biography layout and the author's card categories: reading
// them and editing them, on the book file even while a screenplay draft kept
// in a companion file is current.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_lore_layout_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
