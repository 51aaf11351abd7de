// world_ai_quote, world_ai_generate, world_ai_stop: the world page's paid
// model tasks. A run holds the book lock only for its checks and for filling
// and emptying the book's world session, never while the model answers.
#pragma once

#include <chrono>

#include "lib/dispatch.h"

namespace quillstead::commands {

// How long a run waits for the model, on the application's steady clock.
inline constexpr std::chrono::seconds kWorldAnswerWait{90};

void register_world_ai_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
