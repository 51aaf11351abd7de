// Events every window hears after a command committed a change to the open
// book, carrying only {"bookPath"}: the pages that show what changed read it
// again themselves.
#pragma once

#include <string_view>

#include "lib/dispatch.h"

namespace quillstead::commands {

// {"bookPath"}: the book the command was given, which it checked was open.
void emit_book_event(lib::CommandContext& ctx, std::string_view event);

// A command that tells every window with `Event` after it succeeded.
template <lib::CommandFn F, const std::string_view& Event>
lib::CommandResult announcing(lib::CommandContext& ctx) {
  auto result = F(ctx);
  if (result) emit_book_event(ctx, Event);
  return result;
}

}  // namespace quillstead::commands
