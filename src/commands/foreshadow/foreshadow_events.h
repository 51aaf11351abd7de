// The event every window hears after a commit to the foreshadow registry
// ("foreshadow-changed"), so that a page showing clues, passages, reveals or
// due dates in another window reads them again instead of showing them stale.
#pragma once

#include <string_view>

#include "commands/events/book_events.h"

namespace quillstead::commands {

inline constexpr std::string_view kForeshadowChanged = "foreshadow-changed";

template <lib::CommandFn F>
lib::CommandResult announcing_foreshadow(lib::CommandContext& ctx) {
  return announcing<F, kForeshadowChanged>(ctx);
}

}  // namespace quillstead::commands
