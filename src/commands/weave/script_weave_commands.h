// The story weave page's helpers between the weave and the drafts: the
// analysis of a screenplay's written scenes into suggested events with its
// quote, the preview of the novel's tellings carried into a screenplay's
// weave, and the arc import offer's dismissal. None writes the weave.
#pragma once

#include "lib/dispatch.h"

namespace quillstead::commands {

void register_script_weave_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
