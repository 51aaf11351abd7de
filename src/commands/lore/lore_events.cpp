#include "commands/lore/lore_events.h"

namespace quillstead::commands {

void emit_lore_changed(lib::CommandContext& ctx) {
  const auto path = ctx.args.find("bookPath");
  if (path == ctx.args.end() || !path->is_string()) return;
  platform::OrderedJson payload;
  payload["bookPath"] = path->get<std::string>();
  // The cards are committed whether or not a window hears of it.
  (void)ctx.shell.emit(kLoreChanged, payload);
}

}  // namespace quillstead::commands
