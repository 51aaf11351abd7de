#include "commands/events/book_events.h"

namespace quillstead::commands {

void emit_book_event(lib::CommandContext& ctx, std::string_view event) {
  const auto path = ctx.args.find("bookPath");
  if (path == ctx.args.end() || !path->is_string()) return;
  platform::OrderedJson payload;
  payload["bookPath"] = path->get<std::string>();
  // The change is committed whether or not a window hears of it.
  (void)ctx.shell.emit(event, payload);
}

}  // namespace quillstead::commands
