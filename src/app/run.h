// The run function: assembles the application on the shell, builds the
// context on its own thread and runs the event loop until exit.
#pragma once

#include "platform/shell.h"
#include "platform/single_instance.h"

namespace quillstead::app {

// Answers the loop's exit code; the caller ends the process with it.
int run(platform::Shell& shell, const platform::Launch& launch);

// A fresh per-process invoke key: 16 random bytes in Z85 (20 characters).
std::string make_invoke_key();

}  // namespace quillstead::app
