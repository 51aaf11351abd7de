// ai_continue_open, ai_continue_start, ai_continue_stop, ai_continue_close and
// ai_frame_detail_start: the continuation feature's AI session on the open
// book and the runs on it. Every slot change happens under the book lock;
// the lock is never held while the model answers.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_continue_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
