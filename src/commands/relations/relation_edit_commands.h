// The author's relation keyframes on the relations page: saving, moving and
// deleting the rows of one pair at one chapter, each answering the undo
// record that relations_links_restore takes back.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_relation_edit_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
