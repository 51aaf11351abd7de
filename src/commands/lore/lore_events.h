// The event every window hears after a commit that may have changed the
// card names the chapter text is matched against ("lore-changed"), so that a
// page showing underlines or offering names reads them again at once.
#pragma once

#include <string_view>

#include "commands/events/book_events.h"

namespace quillstead::commands {

inline constexpr std::string_view kLoreChanged = "lore-changed";

template <lib::CommandFn F>
lib::CommandResult announcing_lore(lib::CommandContext& ctx) {
  return announcing<F, kLoreChanged>(ctx);
}

}  // namespace quillstead::commands
