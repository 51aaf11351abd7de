// ai_continue_preview, ai_frame_detail_preview: the size and price range of a
// continuation before any paid call, from the prompt the run would send.
// Nothing is sent, stored or opened.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_continue_preview_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
