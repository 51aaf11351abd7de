// The event every window hears after a commit that may have changed the
// card names the chapter text is matched against ("lore-changed"), so that a
// page showing underlines or offering names reads them again at once.
#pragma once

#include <string_view>

#include "lib/dispatch.h"

namespace quillstead::commands {

inline constexpr std::string_view kLoreChanged = "lore-changed";

// {"bookPath"}: the book the command was given, which it checked was open.
void emit_lore_changed(lib::CommandContext& ctx);

// A command that tells every window after it succeeded.
template <lib::CommandFn F>
lib::CommandResult announcing_lore(lib::CommandContext& ctx) {
  auto result = F(ctx);
  if (result) emit_lore_changed(ctx);
  return result;
}

}  // namespace quillstead::commands
