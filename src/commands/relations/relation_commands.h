// The relation band of the fact timeline: the tracks of every pair along a
// draft, and the author's edits of a pair's relation, each checked against
// the state the page saw before it is written.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_relation_fact_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
