// The one read of the relations page: the relation network of the current
// draft as of a chapter, with the pair tokens and evidence ids the page
// names things by afterwards.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_relations_read_command(lib::CommandTable& table);

}  // namespace quillstead::commands
