// "storyboard_quote", "storyboard_generate" and "storyboard_cancel": what a
// storyboard run of an episode would cost, the paid run on the quote the
// author accepted, and the stop of a running one.
#pragma once

#include <expected>
#include <string>

#include "json/value.h"
#include "lib/dispatch.h"
#include "screenplay/storyboard/prompts.h"

namespace quillstead::commands {

// The `target` argument: {"kind":"scene","sceneId":…}, {"kind":"episode"}
// or {"kind":"assets"}; other keys are ignored.
std::expected<screenplay::storyboard::Target, std::string> read_storyboard_target(
    const json::Json& v);

void register_storyboard_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
