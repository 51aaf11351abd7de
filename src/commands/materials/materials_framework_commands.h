// The framework commands of the materials library: list, read and edit the
// saved frameworks, price and run a framework job, find real events for a
// direction, and import framework nodes into the book or take an import
// back. All are gated (commands/materials_gate.h).
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_materials_framework_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
