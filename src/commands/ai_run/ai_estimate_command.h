// The estimate of an analysis run: what it will read and what it may cost,
// planned on the open book without calling the model or writing the book.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ai_run/prepare.h"
#include "json/value.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// The optional `modules` argument of the run commands: missing or null is
// every module; an unknown name is the shell's argument text.
std::expected<ai::run::ModuleChoice, std::string> read_modules_arg(const json::Json& args,
                                                                   std::string_view command);

void register_ai_estimate_command(lib::CommandTable& table);

}  // namespace quillstead::commands
