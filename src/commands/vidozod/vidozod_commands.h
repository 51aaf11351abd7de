// The reading companion's commands: a budgeted session for the open book,
// one tool round per turn, the budget raised and a turn stopped; the text
// search in the book and the saved conversations live beside them.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_vidozod_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
