// The `passage` argument of the registry commands that take a selection.
#pragma once

#include <expected>
#include <string>

#include "foreshadow/passages.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// Required; a value that is not a passage is the shell's argument refusal.
std::expected<foreshadow::SourceInput, std::string> read_passage_arg(
    const lib::CommandContext& ctx);

}  // namespace quillstead::commands
