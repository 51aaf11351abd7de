// The commands on the AI analysis results of the open book: the review list
// of detected setting changes, the author's confirmation into the cards and
// taking that confirmation back.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_ai_results_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
